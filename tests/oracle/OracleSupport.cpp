#include "OracleSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <sstream>

#include <gtest/gtest.h>

#include "LittleEndian.h"
#include "TestSupport.h"
#include "TrackText.h"
#include "engine/Zelkcon.h"
#include "platform/FileNames.h"

namespace oracle {

namespace {

// Most significant bit first, over a byte vector.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& bytes, size_t startBit) : Bytes(bytes), Pos(startBit) {}
    // Writes the low n bits of value. Zero bits are cleared explicitly because RandomFrame fills
    // the frame with noise first; setting ones alone would leave old bits behind. Put(4, 5) at bit
    // 32 makes the high half of byte 4 0101. The vector is not grown, so the caller must keep Pos
    // + n inside it.
    void Put(int n, uint32_t value)
    {
        for (int i = n - 1; i >= 0; --i) {
            if ((value >> i) & 1u)
                Bytes[Pos / 8] |= static_cast<uint8_t>(0x80u >> (Pos % 8));
            else
                Bytes[Pos / 8] &= static_cast<uint8_t>(~(0x80u >> (Pos % 8)));
            ++Pos;
        }
    }
    size_t Position() const { return Pos; }

private:
    std::vector<uint8_t>& Bytes;
    size_t Pos;
};

int Uniform(std::mt19937& rng, int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Full scale is 32768, so 1.0 would become 32768 and is clamped to 32767. The clamp works on the
// double because converting an out-of-range double to int16_t is undefined. In the default
// rounding mode 0.5 LSB goes to 0 and 1.5 LSB to 2.
int16_t ToPcm16(double x)
{
    double p = std::nearbyint(x * 32768.0);
    return static_cast<int16_t>(std::clamp(p, -32768.0, 32767.0));
}

// Runs a command; a failure is added to the test with the command's output.
bool RunOrFail(const std::string& command)
{
    std::string output;
    // The redirection joins the error stream to the standard output, so the program's own
    // diagnostics end up in the failure text.
    int rc = naxtest::Run(command + " 2>&1", &output);
    if (rc != 0) {
        ADD_FAILURE() << "command failed (" << rc << "): " << command << "\n" << output;
        return false;
    }
    return true;
}

std::vector<int16_t> ReadRaw16(const std::string& path)
{
    std::vector<uint8_t> bytes = naxtest::ReadFile(path);
    // The integer division drops an odd last byte; ReadRawFloat likewise drops up to three
    // trailing bytes.
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = naxtest::S16(bytes, 2 * i);
    return samples;
}

std::vector<float> ReadRawFloat(const std::string& path)
{
    std::vector<uint8_t> bytes = naxtest::ReadFile(path);
    std::vector<float> samples(bytes.size() / 4);
    for (size_t i = 0; i < samples.size(); ++i) {
        uint32_t u = naxtest::U32(bytes, 4 * i);
        // The four bytes are already an IEEE float. memcpy keeps the bit pattern, where an
        // assignment would convert the integer's numeric value.
        std::memcpy(&samples[i], &u, 4);
    }
    return samples;
}

// True is the bad case here: the failure has already been added and the caller should give up.
bool MessagesShown(const naxtest::RecordingUserInterface& ui, const std::string& what)
{
    if (ui.Messages.empty())
        return false;
    std::string all;
    for (const auto& m : ui.Messages)
        all += "\n  " + m.Text;
    ADD_FAILURE() << what << " showed messages:" << all;
    return true;
}

} // namespace

ScratchDir::ScratchDir(const std::string& hint) : Path(naxtest::MakeTempDir(hint)) {}

ScratchDir::~ScratchDir()
{
    // HasFailure covers the whole current test, so once one check has failed, directories released
    // later in the same test stay as well. The error_code overload keeps a failed removal from
    // throwing out of the destructor.
    if (!::testing::Test::HasFailure()) {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
}

std::vector<uint8_t> RandomFrame(std::mt19937& rng, bool padded, FrameCoverage& coverage)
{
    const int standard = padded ? PaddedBytes : StandardBytes;
    std::vector<uint8_t> frame(FrameBytes);
    for (auto& b : frame)
        b = static_cast<uint8_t>(Uniform(rng, 0, 255));
    frame[0] = 0xFF;
    frame[1] = 0xFF;
    frame[2] = padded ? 0xC2 : 0xC0;
    frame[3] = 0x00;

    // Allocation: the 64 channel/sub-band places in random order, each given
    // a random code that still fits what is left of the frame.
    int budget = standard * 8 - 32 - 256;
    int code[2][32] = {};
    int order[64];
    std::iota(order, order + 64, 0);
    std::shuffle(order, order + 64, rng);
    for (int place : order) {
        // The lowest bit is the channel and the rest the sub-band: place 37 is channel 1, sub-band
        // 18.
        int ch = place & 1, sb = place >> 1;
        int a = Uniform(rng, 0, 4) == 0 ? 0 : Uniform(rng, 1, 14);
        // Code a costs one 6-bit scale factor and 12 samples of a + 1 bits. If that is too much,
        // the largest fitting code is taken: with 100 bits left, 94 / 12 - 1 = 6, which costs 90.
        // Below 30 bits the result is 0 or less and the place stays empty, so the budget cannot go
        // negative.
        if (a > 0 && 6 + 12 * (a + 1) > budget)
            a = std::min(a, (budget - 6) / 12 - 1);
        if (a < 1)
            a = 0;
        code[ch][sb] = a;
        if (a)
            budget -= 6 + 12 * (a + 1);
    }
    // Scale factors above a per-frame floor, so that loud frames (which
    // clip) and quiet ones both occur; one in 16 anywhere in 0..62.
    int floorIndex = Uniform(rng, 0, 62);
    int scale[2][32] = {};
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < 2; ++ch)
            scale[ch][sb] = Uniform(rng, Uniform(rng, 0, 15) == 0 ? 0 : floorIndex, 62);

    // Bit 32 is the first after the header. FF FF in the header says there is no CRC, so the
    // allocation follows at once.
    BitWriter w(frame, 32);
    for (int sb = 0; sb < 32; ++sb) {
        w.Put(4, static_cast<uint32_t>(code[0][sb]));
        w.Put(4, static_cast<uint32_t>(code[1][sb]));
    }
    // Places with code 0 have neither a scale factor nor samples in the stream. The same test must
    // guard both loops, or a decoder would read every later field from the wrong position.
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < 2; ++ch)
            if (code[ch][sb]) {
                w.Put(6, static_cast<uint32_t>(scale[ch][sb]));
                ++coverage.ScaleIndexSeen[scale[ch][sb]];
            }
    for (int slot = 0; slot < 12; ++slot)
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < 2; ++ch)
                if (code[ch][sb]) {
                    int nb = code[ch][sb] + 1;
                    uint32_t q = static_cast<uint32_t>(Uniform(rng, 0, (1 << nb) - 1));
                    // The standard excludes the all-ones sample code, yet it is generated here on
                    // purpose and counted. With nb = 2 the draw is 0..3 and 3 is the counted one.
                    if (q == (1u << nb) - 1)
                        ++coverage.AllOnesCodes;
                    w.Put(nb, q);
                }
    // Everything after the last sample bit stays random: ancillary data.
    EXPECT_LE(w.Position(), static_cast<size_t>(standard) * 8);

    ++coverage.Frames;
    if (padded)
        ++coverage.Padded;
    for (int ch = 0; ch < 2; ++ch)
        for (int sb = 0; sb < 32; ++sb)
            ++coverage.AllocationSeen[ch][code[ch][sb]];
    return frame;
}

// With all allocation codes zero the frame carries no scale factors and no samples, so a decoder
// gets zero for each sub-band.
std::vector<uint8_t> SilentFrame()
{
    std::vector<uint8_t> frame(FrameBytes, 0);
    frame[0] = 0xFF;
    frame[1] = 0xFF;
    frame[2] = 0xC0;
    return frame;
}

// The names are appended directly, so dir must end in '/'. The fragment name is fixed: two tracks
// in one directory would share the same fragment file, so give each its own directory.
std::string WriteTrack(const std::string& dir, const std::string& name, const std::vector<std::vector<uint8_t>>& frames)
{
    std::vector<uint8_t> fragment = {0x2C, 0x00};
    for (const auto& f : frames)
        fragment.insert(fragment.end(), f.begin(), f.end());
    naxtest::WriteFile(dir + "AF000001.MPP", fragment);
    naxtest::WriteText(dir + name, naxtest::WrittenTrackText("AF000001", static_cast<int64_t>(frames.size())));
    return dir + name;
}

std::string FragmentOfTrack(const std::string& trackPath)
{
    std::vector<uint8_t> bytes = naxtest::ReadFile(trackPath);
    std::string text(bytes.begin(), bytes.end());
    const std::string marker = "=8 Fragment{8 \"";
    size_t at = text.find(marker);
    // The second condition makes sure all 8 characters of the name are present; substr would
    // otherwise return a shorter name without complaint.
    if (at == std::string::npos || at + marker.size() + 8 > text.size()) {
        ADD_FAILURE() << "no fragment entry in " << trackPath << ": " << text;
        return {};
    }
    return nax::ExtractFilePath(trackPath) + text.substr(at + marker.size(), 8) + ".MPP";
}

std::vector<std::vector<uint8_t>> FragmentFrames(const std::string& fragmentPath)
{
    std::vector<uint8_t> bytes = naxtest::ReadFile(fragmentPath);
    std::vector<std::vector<uint8_t>> frames;
    if (bytes.size() < 2) {
        ADD_FAILURE() << fragmentPath << " holds " << bytes.size() << " bytes";
        return frames;
    }
    EXPECT_EQ(bytes[0], 0x2C);
    EXPECT_EQ(bytes[1], 0x00);
    // These checks do not stop the function. An incomplete last frame is reported and then left
    // out by the loop: 2 + 3 * 420 = 1262 bytes give three frames, 1300 bytes give three and a
    // failure.
    EXPECT_EQ((bytes.size() - 2) % FrameBytes, 0u) << fragmentPath;
    for (size_t at = 2; at + FrameBytes <= bytes.size(); at += FrameBytes)
        frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + FrameBytes));
    return frames;
}

std::vector<uint8_t> StandardStream(const std::vector<std::vector<uint8_t>>& frames)
{
    std::vector<uint8_t> stream;
    stream.reserve(frames.size() * FrameBytes);
    for (const auto& f : frames) {
        // Bit 0x02 of the third header byte is the padding bit: C0 gives 416, C2 gives 420. A
        // decoder expects the next header right after the length it computes, so the 4 surplus
        // bytes of an unpadded frame must go.
        size_t length = (f[2] & 0x02) ? PaddedBytes : StandardBytes;
        stream.insert(stream.end(), f.begin(), f.begin() + static_cast<std::ptrdiff_t>(length));
    }
    return stream;
}

int ChannelBits(const std::vector<uint8_t>& frame, int channel)
{
    int bits = 0;
    for (int sb = 0; sb < 32; ++sb) {
        // Each allocation byte holds the left code in its high half and the right code in its low
        // half, as RandomFrame writes them. The cost formula is the same too: code 10 takes 6 + 12
        // * 11 = 138 bits. Header and allocation bits are not counted.
        int a = channel == 0 ? frame[4 + static_cast<size_t>(sb)] >> 4 : frame[4 + static_cast<size_t>(sb)] & 0x0F;
        if (a)
            bits += 6 + 12 * (a + 1);
    }
    return bits;
}

Wave ReadWave(const std::string& path)
{
    Wave wave;
    std::vector<uint8_t> b = naxtest::ReadFile(path);
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        ADD_FAILURE() << path << " is not a WAVE file";
        return wave;
    }
    bool haveFormat = false;
    // Walks the RIFF chunks until a data chunk follows a format chunk; other chunks are skipped,
    // so extra ones do no harm. Ok is set only once the samples have been read.
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = naxtest::U32(b, at + 4);
        size_t body = at + 8;
        // Limits reading to the bytes present when the chunk claims more than the file holds; the
        // check in the data branch reports the shortfall.
        size_t end = std::min(b.size(), body + size);
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
            EXPECT_EQ(naxtest::U16(b, body), 1) << path << ": not PCM";
            wave.Channels = naxtest::U16(b, body + 2);
            wave.Rate = static_cast<int>(naxtest::U32(b, body + 4));
            wave.Bits = naxtest::U16(b, body + 14);
            haveFormat = true;
        } else if (std::memcmp(b.data() + at, "data", 4) == 0 && haveFormat) {
            EXPECT_EQ(end, body + size) << path << ": data chunk cut short";
            if (wave.Bits == 16) {
                for (size_t i = body; i + 1 < end; i += 2)
                    wave.Samples.push_back(naxtest::S16(b, i));
            } else {
                // 8-bit WAVE data is unsigned with its middle at 128: 128 becomes 0, 0 becomes
                // -32768 and 255 becomes 32512.
                for (size_t i = body; i < end; ++i)
                    wave.Samples.push_back(static_cast<int16_t>((b[i] - 128) * 256));
            }
            wave.Ok = true;
            return wave;
        }
        // RIFF chunks start at even offsets, so an odd size is followed by one pad byte that the
        // size does not count.
        at = body + size + (size & 1);
    }
    ADD_FAILURE() << path << ": no format or data chunk";
    return wave;
}

bool DecodeWithConverter(const std::string& trackPath, const std::string& wavePath)
{
    // Declared before the converter, which takes it by name, so that it is destroyed after it. It
    // records what would otherwise be shown to a user; a run counts as good only if nothing was
    // recorded.
    naxtest::RecordingUserInterface ui;
    nax::TZelkConvertor conv(ui, {naxtest::CoefficientFile()});
    conv.SetConvertorMode(nax::cmDecoding);
    conv.SetTrackName(trackPath);
    conv.SetWaveName(wavePath);
    conv.Decode();
    if (MessagesShown(ui, "decoding " + trackPath))
        return false;
    // A run can stop early and still leave a WAVE file, so this is checked apart from the file's
    // existence.
    if (conv.LastRunBrokenAt != 0) {
        ADD_FAILURE() << "decoding " << trackPath << " broke off at frame " << conv.LastRunBrokenAt;
        return false;
    }
    if (!nax::FileExists(wavePath)) {
        ADD_FAILURE() << "decoding " << trackPath << " wrote no " << wavePath;
        return false;
    }
    return true;
}

bool EncodeWithConverter(const std::string& wavePath, const std::string& trackPath, nax::TEncoderMode mode)
{
    naxtest::RecordingUserInterface ui;
    nax::TZelkConvertor conv(ui, {naxtest::CoefficientFile()});
    conv.SetConvertorMode(nax::cmEncoding);
    conv.SetWaveName(wavePath);
    conv.SetTrackName(trackPath);
    conv.SetEncoderMode(mode);
    conv.Encode();
    if (MessagesShown(ui, "encoding " + wavePath))
        return false;
    if (!nax::FileExists(trackPath)) {
        ADD_FAILURE() << "encoding " << wavePath << " wrote no " << trackPath;
        return false;
    }
    return true;
}

std::vector<int16_t> DecodeWithFfmpeg(const std::string& streamPath)
{
    std::string out = streamPath + ".ffmpeg.f32";
    // The demuxer and the mp1float decoder are named explicitly instead of being left to ffmpeg's
    // probing. -nostdin keeps it from waiting on the terminal, and -y lets it replace an output
    // file of an earlier call.
    if (!RunOrFail("ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -f mp3 -c:a mp1float -i " +
                   naxtest::Quote(streamPath) + " -f f32le -c:a pcm_f32le " + naxtest::Quote(out)))
        return {};
    std::vector<float> f = ReadRawFloat(out);
    std::vector<int16_t> samples(f.size());
    for (size_t i = 0; i < f.size(); ++i)
        samples[i] = ToPcm16(f[i]);
    return samples;
}

std::vector<int16_t> DecodeWithMpg123(const std::string& streamPath)
{
    std::string out = streamPath + ".mpg123.s16";
    // --no-resync stops mpg123 from searching for another header after an error, so a wrong frame
    // length is not quietly skipped over.
    if (!RunOrFail("mpg123 -q --no-resync -e s16 -O " + naxtest::Quote(out) + " " + naxtest::Quote(streamPath)))
        return {};
    return ReadRaw16(out);
}

bool MakeSoxWave(const std::string& path, int rate, int channels, int bits, const std::string& effects)
{
    // WAVE stores 8-bit samples unsigned and wider ones signed, so the encoding follows from the
    // width.
    std::string encoding = bits == 8 ? "unsigned-integer" : "signed-integer";
    // The effects go in unquoted because the shell must split them into separate arguments. -R
    // fixes the random seed, which makes the noise signals the same on each run.
    return RunOrFail("sox -R -D -V1 -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b " +
                     std::to_string(bits) + " -e " + encoding + " " + naxtest::Quote(path) + " " + effects);
}

std::vector<float> SoxReference(const std::string& wavePath)
{
    std::string out = wavePath + ".ref.f32";
    // -c 2 copies a mono input to both channels, matching the stereo output of the decoders. -D
    // again keeps dither out of the reference.
    if (!RunOrFail("sox -D -V1 " + naxtest::Quote(wavePath) + " -t raw -e floating-point -b 32 -c 2 " +
                   naxtest::Quote(out) + " rate -v 44100"))
        return {};
    return ReadRawFloat(out);
}

const std::vector<TestSignal>& TestSignals()
{
    // 1.5 seconds each: enough frames for the adaptive allocation to settle.
    static const std::vector<TestSignal> signals = {
        {"sine1k", 44100, 2, 16, "synth 1.5 sine 1000 vol 0.5"},
        {"noise", 44100, 2, 16, "synth 1.5 whitenoise vol 0.5"},
        {"sweep", 44100, 2, 16, "synth 1.5 sine 20/20000 vol 0.5"},
        {"pinknoise", 44100, 2, 16, "synth 1.5 pinknoise vol 0.5"},
        {"sine440_noise", 44100, 2, 16, "synth 1.5 sine 440 whitenoise vol 0.5"},
        {"clipped", 44100, 2, 16, "synth 1.5 sine 300 vol 2"},
        {"silence", 44100, 2, 16, "trim 0 1.5"},
        {"sine1k_mono", 44100, 1, 16, "synth 1.5 sine 1000 vol 0.5"},
        {"sine1k_8bit", 44100, 2, 8, "synth 1.5 sine 1000 vol 0.5"},
        {"noise_mono_8bit", 44100, 1, 8, "synth 1.5 whitenoise vol 0.5"},
        {"sine1k", 22050, 2, 16, "synth 1.5 sine 1000 vol 0.5"},
        {"noise", 22050, 2, 16, "synth 1.5 whitenoise vol 0.5"},
        {"sweep", 22050, 2, 16, "synth 1.5 sine 20/10000 vol 0.5"},
        {"sweep_mono_8bit", 22050, 1, 8, "synth 1.5 sine 20/10000 vol 0.5"},
        {"sine1k", 11025, 2, 16, "synth 1.5 sine 1000 vol 0.5"},
        {"noise", 11025, 2, 16, "synth 1.5 whitenoise vol 0.5"},
        {"sweep", 11025, 2, 16, "synth 1.5 sine 20/5000 vol 0.5"},
        {"noise_mono", 11025, 1, 16, "synth 1.5 whitenoise vol 0.5"},
        {"sine1k_8bit", 11025, 2, 8, "synth 1.5 sine 1000 vol 0.5"},
    };
    // The table is built on the first call and lives until the program ends, so references to it
    // stay valid. Names repeat across rates (sine1k occurs at three), so a key needs the rate as
    // well. The round-trip test also picks its branches by looking for "noise", "sweep" and
    // "silence" in the names.
    return signals;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TestSignal.
void PrintTo(const TestSignal& signal, std::ostream* os)
{
    *os << signal.Name << " " << signal.Rate << " Hz " << signal.Channels << " ch " << signal.Bits << " bit";
}

// Looks at the common length only, so a caller that cares about equal lengths must compare the
// sizes itself. For {0, 5, 10} against {0, 3, 12} it gives two differing samples, Max 2 and MaxAt
// 1, the first place where the maximum occurs.
Difference Compare(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    Difference d;
    d.Samples = std::min(a.size(), b.size());
    for (size_t i = 0; i < d.Samples; ++i) {
        // Widened to int because the difference can reach 65535, which does not fit 16 bits.
        int diff = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
        if (diff) {
            ++d.Differing;
            if (diff > d.Max) {
                d.Max = diff;
                d.MaxAt = i;
            }
        }
        if (a[i] == -32768 || a[i] == 32767)
            ++d.Clipped;
    }
    return d;
}

std::string Describe(const Difference& d)
{
    std::ostringstream s;
    s << d.Samples << " samples, " << d.Differing << " differ (" << 100.0 * d.Share() << " %), max " << d.Max
      << " LSB";
    // Max is 0 when nothing differs, and MaxAt then means nothing. The data is interleaved stereo,
    // so an odd index is the right channel and a frame spans twice SamplesPerFrame: at 384 per
    // channel, index 1537 lies in frame 2, right.
    if (d.Max)
        s << " at sample " << d.MaxAt << " (frame " << d.MaxAt / (2 * SamplesPerFrame) << ", "
          << (d.MaxAt % 2 ? "right" : "left") << ")";
    s << ", " << d.Clipped << " at full scale";
    return s.str();
}

} // namespace oracle
