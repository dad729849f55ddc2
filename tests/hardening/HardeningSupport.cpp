/*
 * Builds inputs, drives conversions and checks results for the hardening tests. Synthetic tones
 * become WAVE files, which a RecordingConverter encodes or decodes while its handlers note whether
 * the run started and how many frames it finished. The written tracks, fragments and WAVE files
 * are then read back and checked through GoogleTest expectations, so a helper can fail the calling
 * test while still returning a value. Directory snapshots and descriptor counts are meant to be
 * taken before and after an action and compared.
 */
#include "HardeningSupport.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include "coding/MpegFrame.h"
#include "track/MpegStream.h"

namespace fs = std::filesystem;

namespace hardening {

// The descriptor that the iteration itself holds open is counted as well, so only the difference
// between two calls means something. Without a readable /proc the result is 0.
int OpenFileDescriptors()
{
    int n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/fd", ec); it != fs::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// Each byte is xored in before the multiplication, so the order of bytes matters. A file that
// can't be opened gives the same value as an empty one.
uint64_t HashFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    uint64_t h = 1469598103934665603ull;
    char buf[65536];
    // The last, shorter block makes read fail, yet gcount still tells how many bytes arrived;
    // without that second test the tail would be left out.
    while (f.read(buf, sizeof buf) || f.gcount() > 0) {
        for (std::streamsize i = 0; i < f.gcount(); ++i) {
            h ^= static_cast<unsigned char>(buf[i]);
            h *= 1099511628211ull;
        }
    }
    return h;
}

Snapshot TakeSnapshot(const std::string& root)
{
    Snapshot s;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::directory_entry& e = *it;
        std::string name = fs::relative(e.path(), root).string();
        // Links must be tested first, because is_directory and is_regular_file follow them and
        // would describe the link's target.
        if (e.is_symlink())
            s[name] = "link to " + fs::read_symlink(e.path()).string();
        else if (e.is_directory())
            s[name + "/"] = "dir";
        else if (e.is_regular_file())
            s[name] = std::to_string(e.file_size()) + " bytes, hash " + std::to_string(HashFile(e.path().string()));
        else
            s[name] = "other";
    }
    return s;
}

// A directory's key ends in "/", so a file "a" replaced by a directory "a" shows up as "new a/"
// and "gone a", not as a change.
std::vector<std::string> Changes(const Snapshot& before, const Snapshot& after)
{
    std::vector<std::string> c;
    for (const auto& [name, what] : after) {
        auto b = before.find(name);
        if (b == before.end())
            c.push_back("new " + name);
        else if (b->second != what)
            c.push_back("changed " + name);
    }
    for (const auto& [name, what] : before)
        if (!after.count(name))
            c.push_back("gone " + name);
    return c;
}

std::vector<uint8_t> TonePcm(int channels, uint32_t rate, int bits, int frames)
{
    // Input samples that last as long as 384 samples at 44100 Hz, which is one frame: 192 at 22050
    // Hz, 96 at 11025 Hz. The division drops any remainder.
    int perFrame = static_cast<int>(384 * rate / 44100);
    std::vector<uint8_t> b;
    for (int n = 0; n < frames * perFrame; ++n) {
        double t = double(n) / rate;
        for (int c = 0; c < channels; ++c) {
            // The peaks stay within 0.6 and 0.4 of full scale, so nothing clips in either sample
            // size. The channels carry different tones, so a swap or mix of them changes the data.
            double v = c == 0 ? 0.5 * std::sin(2 * M_PI * 440 * t) + 0.1 * std::sin(2 * M_PI * 3100 * t)
                              : 0.4 * std::sin(2 * M_PI * 1250 * t + 0.3) * std::cos(2 * M_PI * 3 * t);
            if (bits == 16) {
                // 16-bit samples are signed with the low byte first; 8-bit samples are unsigned
                // around 128.
                auto s = static_cast<int16_t>(std::lrint(v * 32767));
                b.push_back(static_cast<uint8_t>(s));
                b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
            } else {
                b.push_back(static_cast<uint8_t>(std::lrint(v * 127) + 128));
            }
        }
    }
    return b;
}

std::string WriteToneWave(const std::string& path, int channels, uint32_t rate, int bits, int frames)
{
    std::vector<uint8_t> pcm = TonePcm(channels, rate, bits, frames);
    naxtest::WriteFile(path, naxfuzz::CanonicalWave(channels, rate, bits, pcm.data(), pcm.size()));
    return path;
}

// Reports 1 TiB free, so results don't depend on the machine's disk; a test may replace the query.
// The handlers capture this, so the object must stay where it was built.
RecordingConverter::RecordingConverter() : Conv(UI, {naxtest::CoefficientFile()})
{
    Conv.FreeBytesQuery = [](const std::string&) { return int64_t(1) << 40; };
    Conv.OnStartFirstFrame = [this](nax::TZelkConvertor&) {
        Started = true;
        Frames = 0;
    };
    Conv.OnFrameFinished = [this](nax::TZelkConvertor&) { ++Frames; };
}

// Returns the exception's message, or "" when none was thrown. A run refused through the user
// interface also gives "", so callers check Started and UI.Messages too. Those messages aren't
// cleared here, which matters when one converter is used again.
std::string DecodeWith(RecordingConverter& c, const std::string& track, const std::string& wave, int channels,
                       int bits)
{
    c.Started = false;
    c.Frames = 0;
    c.Errno = 0;
    c.Conv.SetConvertorMode(nax::cmDecoding);
    c.Conv.Channels = static_cast<int16_t>(channels);
    c.Conv.SampleRate = 44100;
    c.Conv.BitsPerSample = static_cast<int16_t>(bits);
    try {
        c.Conv.SetTrackName(track);
        c.Conv.SetWaveName(wave);
        c.Conv.Decode();
    } catch (const nax::Exception& e) {
        const auto* stream = dynamic_cast<const nax::EStreamError*>(&e);
        // Only stream errors carry an Errno; for other exceptions it stays 0.
        c.Errno = stream ? stream->Errno : 0;
        return e.Message;
    }
    return "";
}

// Reports like DecodeWith, but the wave is named before the track and no sample format is set,
// since it comes from the input file.
std::string EncodeWith(RecordingConverter& c, const std::string& wave, const std::string& track,
                       nax::TEncoderMode mode)
{
    c.Started = false;
    c.Frames = 0;
    c.Errno = 0;
    c.Conv.SetConvertorMode(nax::cmEncoding);
    c.Conv.SetEncoderMode(mode);
    try {
        c.Conv.SetWaveName(wave);
        c.Conv.SetTrackName(track);
        c.Conv.Encode();
    } catch (const nax::Exception& e) {
        const auto* stream = dynamic_cast<const nax::EStreamError*>(&e);
        c.Errno = stream ? stream->Errno : 0;
        return e.Message;
    }
    return "";
}

std::string EncodeToneTrack(const std::string& dir, const std::string& name, int frames, nax::TEncoderMode mode)
{
    // The input lies in a temporary folder of its own, so dir receives only what the encode
    // writes.
    std::string wave = WriteToneWave(naxtest::MakeTempDir("tone") + "TONE.WAV", 2, 44100, 16, frames);
    RecordingConverter c;
    c.Conv.BatchActive = true;
    std::string error = EncodeWith(c, wave, dir + name, mode);
    EXPECT_EQ(error, "");
    EXPECT_EQ(c.Frames, frames);
    fs::remove(wave);
    return dir + name;
}

std::vector<uint8_t> WaveData(const std::string& path)
{
    std::vector<uint8_t> b = naxtest::ReadFile(path);
    if (b.size() < 44) {
        ADD_FAILURE() << path << ": " << b.size() << " bytes, no data chunk";
        return {};
    }
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF") << path;
    EXPECT_EQ(naxtest::U32(b, 4), b.size() - 8) << path << ": RIFF size not filled in";
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ") << path;
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data") << path;
    uint32_t size = naxtest::U32(b, 40);
    // Chunks are padded to even length: 3 data bytes make a file of 48, and the pad byte isn't
    // returned.
    EXPECT_EQ(b.size(), 44 + size_t(size) + (size & 1)) << path << ": data size not filled in";
    // The expectations above don't stop the function, so a file cut short must leave here before
    // the copy runs past its end.
    if (b.size() < 44 + size_t(size))
        return {};
    return std::vector<uint8_t>(b.begin() + 44, b.begin() + 44 + size);
}

// The fragment's size decides what the other files must say. With 1262 bytes, (1262 - 2) / 420
// gives 3 frames, so the track text must name 3 and the level file must hold 6 bytes. Then each
// frame is read back through the track and must be valid. trackPath needs a folder part.
int32_t CheckWrittenTrack(const std::string& trackPath, const std::string& stem)
{
    std::string dir = fs::path(trackPath).parent_path().string() + "/";
    uintmax_t fragment = fs::file_size(dir + stem + ".MPP");
    EXPECT_GE(fragment, 2u);
    auto whole = static_cast<int32_t>((fragment - 2) / 420);
    std::vector<uint8_t> text = naxtest::ReadFile(trackPath);
    EXPECT_EQ(std::string(text.begin(), text.end()), naxtest::WrittenTrackText(stem, whole)) << trackPath;
    EXPECT_EQ(fs::file_size(dir + stem + ".LVL"), 2 * uintmax_t(whole)) << "level file of " << trackPath;

    naxtest::RecordingUserInterface ui;
    nax::CodingTables tables;
    nax::TMPEGFrame frame(tables, ui);
    nax::TMPEGStream s(trackPath, nax::fmOpenRead, ui);
    EXPECT_EQ(s.FrameCount(), whole);
    for (int32_t k = 0; k < whole; ++k) {
        frame.ReadFrom(s);
        EXPECT_TRUE(frame.IsValid()) << "frame " << k << " of " << trackPath;
    }
    EXPECT_TRUE(ui.Messages.empty());
    return whole;
}

// Leaves out the fragment's first 2 bytes, so that frames can be compared between fragments; a
// file shorter than that gives an empty result.
std::vector<uint8_t> FragmentFrames(const std::string& dir, const std::string& stem)
{
    std::vector<uint8_t> b = naxtest::ReadFile(dir + stem + ".MPP");
    return b.size() < 2 ? std::vector<uint8_t>{} : std::vector<uint8_t>(b.begin() + 2, b.end());
}

} // namespace hardening
