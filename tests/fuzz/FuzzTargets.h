// The bodies of the fuzz targets, shared by the libFuzzer programs in this
// folder and by the hardening tests, which replay the saved fault inputs
// through exactly the same code with the ordinary compiler.
//
// Each target takes arbitrary bytes, turns them into the files the program
// reads (a track description, a fragment, a WAVE file), runs the program's
// own classes over them and checks what must hold whatever the input: every
// failure is one of the program's own exceptions, counts and sizes agree,
// written files are complete. A broken rule throws FuzzFault, which no
// target catches, so libFuzzer reports it as a crash and a test as a failure.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/LittleEndian.h"
#include "../support/TrackText.h"
#include "coding/CodingTables.h"
#include "coding/MpegFrame.h"
#include "coding/ZelkFrameDecoder.h"
#include "coding/ZelkFrameEncoder.h"
#include "engine/Zelkcon.h"
#include "filter/ZelkFilter.h"
#include "platform/Exceptions.h"
#include "platform/FileStream.h"
#include "platform/UserInterface.h"
#include "track/MpegStream.h"
#include "track/NaxTrkStream.h"
#include "wave/RiffStream.h"
#include "coding/CodingMessages.h"
#include "track/TrackMessages.h"
#include "wave/WaveMessages.h"
#include "../filter/ZelkFilterTestPeer.h"

using FilterPeer = nax::TZelkFilterTestPeer;

namespace naxfuzz {

// A rule that must hold for every input was broken.
class FuzzFault : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

[[noreturn]] inline void Fail(const std::string& what)
{
    throw FuzzFault(what);
}

// The message is built only when the rule is broken.
#define NAXFUZZ_CHECK(ok, what)         \
    do {                                \
        if (!(ok))                      \
            ::naxfuzz::Fail(what);      \
    } while (0)

// Answers OK to every box, cancels every save dialog, shows and records
// nothing. OnProcessMessages lets a target act between two frames.
class NullUserInterface : public nax::TUserInterface {
public:
    nax::TModalResult MessageDlg(const std::string&, nax::TMsgDlgType, nax::TMsgDlgButtons) override
    {
        return nax::TModalResult::mrOk;
    }
    std::optional<std::string> SaveDialog(const nax::TSaveDialogRequest&) override { return std::nullopt; }
    void ProcessMessages() override
    {
        if (OnProcessMessages && !InHook) {
            InHook = true;
            OnProcessMessages();
            InHook = false;
        }
    }
    void MessageBeep() override {}

    std::function<void()> OnProcessMessages;

private:
    bool InHook = false;
};

// One scratch directory per process, removed at exit. $TMPDIR or /tmp.
class ScratchDir {
public:
    ScratchDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/nax-fuzz-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        Path = std::string(buf.data()) + "/";
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // Empties the directory between two inputs.
    void Clear() const
    {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(Path, ec))
            std::filesystem::remove_all(e.path(), ec);
    }

    std::string Path; // with a trailing '/'
};

inline ScratchDir& Scratch()
{
    static ScratchDir dir;
    return dir;
}

// The coefficient file: $NAX_COEFFICIENT_FILE, else the build's own.
inline std::string CoefficientFile()
{
    if (const char* env = std::getenv("NAX_COEFFICIENT_FILE"); env && *env)
        return env;
#ifdef NAX_FUZZ_COEFFICIENT_FILE
    return NAX_FUZZ_COEFFICIENT_FILE;
#else
#error "define NAX_FUZZ_COEFFICIENT_FILE (an expression giving the path) before including FuzzTargets.h"
#endif
}

inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (size)
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!f) {
        std::perror(path.c_str());
        std::abort();
    }
}

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A canonical PCM WAVE file around the given sample bytes.
inline std::vector<uint8_t> CanonicalWave(int channels, uint32_t rate, int bits, const uint8_t* data, size_t size)
{
    int bytes = bits == 16 ? 2 : 1;
    std::vector<uint8_t> b;
    b.reserve(46 + size);
    naxtest::PutId(b, "RIFF");
    naxtest::Put32(b, static_cast<uint32_t>(36 + size + (size & 1)));
    naxtest::PutId(b, "WAVE");
    naxtest::PutId(b, "fmt ");
    naxtest::Put32(b, 16);
    naxtest::Put16(b, 1);
    naxtest::Put16(b, static_cast<uint16_t>(channels));
    naxtest::Put32(b, rate);
    naxtest::Put32(b, rate * static_cast<uint32_t>(channels * bytes));
    naxtest::Put16(b, static_cast<uint16_t>(channels * bytes));
    naxtest::Put16(b, static_cast<uint16_t>(bits));
    naxtest::PutId(b, "data");
    naxtest::Put32(b, static_cast<uint32_t>(size));
    b.insert(b.end(), data, data + size);
    if (size & 1)
        b.push_back(0);
    return b;
}

// A WAVE file the program wrote: sizes filled in and matching the file, the
// format as asked, dataSize bytes of samples. No frame written leaves a
// file whose "fmt " chunk has size 0 and no "data" chunk.
inline void CheckWrittenWave(const std::string& path, int channels, int bits, uint32_t rate, uint32_t dataSize)
{
    std::vector<uint8_t> b = ReadBytes(path);
    NAXFUZZ_CHECK(b.size() >= 20, "written WAVE file too short: " + path);
    NAXFUZZ_CHECK(std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WAVE", 4) == 0 &&
              std::memcmp(b.data() + 12, "fmt ", 4) == 0,
          "written WAVE file has no RIFF/WAVE/fmt header");
    NAXFUZZ_CHECK(naxtest::U32(b, 4) == b.size() - 8, "RIFF size not filled in");
    if (dataSize == 0 && b.size() == 20) {
        NAXFUZZ_CHECK(naxtest::U32(b, 16) == 0, "empty WAVE file with a format chunk size");
        return;
    }
    NAXFUZZ_CHECK(b.size() >= 44, "written WAVE file without a data chunk");
    int bytes = bits == 16 ? 2 : 1;
    NAXFUZZ_CHECK(naxtest::U32(b, 16) == 16 && naxtest::U16(b, 20) == 1 && naxtest::U16(b, 22) == channels && naxtest::U32(b, 24) == rate &&
              naxtest::U32(b, 28) == rate * static_cast<uint32_t>(channels * bytes) &&
              naxtest::U16(b, 32) == channels * bytes && naxtest::U16(b, 34) == bits,
          "written WAVE format differs from the one asked for");
    NAXFUZZ_CHECK(std::memcmp(b.data() + 36, "data", 4) == 0, "no data chunk after the format chunk");
    NAXFUZZ_CHECK(naxtest::U32(b, 40) == dataSize, "data size " + std::to_string(naxtest::U32(b, 40)) + " instead of " +
                                       std::to_string(dataSize));
    NAXFUZZ_CHECK(b.size() == 44 + size_t(dataSize) + (dataSize & 1), "WAVE file length does not match its data size");
}

// The tables after a frame was read: what the decoder may rely on.
inline void CheckReadTables(const nax::CodingTables& t)
{
    for (int h = 0; h < nax::Channels; ++h)
        for (int b = 0; b < nax::Subbands; ++b) {
            int nb = t.Allocation[h][b];
            NAXFUZZ_CHECK(nb == 0 || (nb >= 2 && nb <= 16), "allocation out of range");
            NAXFUZZ_CHECK(nb == 0 ? t.ScaleIndex[h][b] == 63 : t.ScaleIndex[h][b] <= 63, "scale index out of range");
            for (int s = 0; s < nax::Slots; ++s)
                NAXFUZZ_CHECK(nb == 0 ? t.SampleCode[h][s][b] == 0 : (t.SampleCode[h][s][b] >> nb) == 0,
                      "sample code wider than its allocation");
        }
}

inline void CheckBlockFinite(const nax::TSubbandBlock& block)
{
    for (double x : block.Samples)
        NAXFUZZ_CHECK(std::isfinite(x) && std::fabs(x) < 16.0, "sub-band sample not finite or out of scale");
}

// A converter on the null user interface with the build's coefficients,
// its disk-space question answered "plenty" and no prompts. The fuzz
// programs keep one for the whole process, as the program does; the tests
// make a fresh one for each input. Reset puts it back to its defaults.
struct Converter {
    Converter() : Conv(UI, {CoefficientFile()})
    {
        NAXFUZZ_CHECK(Conv.Filter.CoefficientsLoaded(), "coefficient file not loaded: " + CoefficientFile());
        Reset(nax::cmDecoding);
    }
    // The mode is set here so that the filter's matrix is rebuilt only when
    // the direction changes.
    void Reset(nax::TConvertorMode mode)
    {
        NAXFUZZ_CHECK(Conv.State() == nax::stStop, "a run did not end in stStop");
        UI.OnProcessMessages = nullptr;
        Conv.OnFileNameChange = Conv.OnFrameFinished = Conv.OnStartFirstFrame = Conv.OnStateChange = nullptr;
        Conv.ClearFileNames();
        Conv.Channels = 2;
        Conv.SampleRate = 44100;
        Conv.BitsPerSample = 16;
        Conv.BatchActive = true;
        Conv.FreeBytesQuery = [](const std::string&) { return int64_t(1) << 40; };
        Conv.SetEncoderMode(nax::emFixed);
        Conv.SetConvertorMode(mode);
        Conv.Salvage = false;
        Conv.Workers = 1;
    }
    NullUserInterface UI;
    nax::TZelkConvertor Conv;
};

// Bytes of one frame of decoded output.
inline uint32_t OutputFrameBytes(int channels, int bits)
{
    return 384u * static_cast<uint32_t>(channels == 2 ? 2 : 1) * static_cast<uint32_t>(bits == 16 ? 2 : 1);
}

// Decodes trackPath to dir/OUT.WAV with the converter, at most maxFrames
// frames (then the run is stopped), and checks the run and its output.
inline void DecodeRun(Converter& c, const std::string& trackPath, const std::string& dir, int channels, int bits,
                      int maxFrames)
{
    c.Reset(nax::cmDecoding);
    nax::TZelkConvertor& conv = c.Conv;
    conv.Channels = static_cast<int16_t>(channels);
    conv.BitsPerSample = static_cast<int16_t>(bits);
    try {
        conv.SetTrackName(trackPath);
    } catch (const nax::EOutOfMemory&) {
        NAXFUZZ_CHECK(conv.TrackName().empty() && conv.FrameMax() == 0, "refused track keeps its name");
        return;
    }
    if (conv.TrackName().empty()) {
        NAXFUZZ_CHECK(conv.FrameMax() == 0, "refused track keeps a frame count");
        return;
    }
    NAXFUZZ_CHECK(conv.FrameMax() >= 0, "negative track length");
    std::string wave = dir + "OUT.WAV";
    conv.SetWaveName(wave);

    int32_t frames = 0;
    conv.OnFrameFinished = [&](nax::TZelkConvertor& cv) {
        NAXFUZZ_CHECK(cv.Processed() == frames + 1, "frame numbers not consecutive");
        ++frames;
        CheckReadTables(cv.Tables);
        CheckBlockFinite(cv.Block);
        if (frames >= maxFrames)
            cv.AbortRun();
    };
    bool raised = false;
    try {
        conv.Decode();
    } catch (const nax::Exception& e) {
        // The one failure a frame of a checked track can cause.
        NAXFUZZ_CHECK(e.Message == nax::CodingMessages::InvalidFrameRead, "a decode run raised: " + e.Message);
        raised = true;
    }
    NAXFUZZ_CHECK(conv.State() == nax::stStop, "a decode run did not end in stStop");
    if (!std::filesystem::exists(wave)) {
        // Refused before the run: only a track too long for a WAVE file.
        NAXFUZZ_CHECK(frames == 0, "frames decoded without an output file");
        NAXFUZZ_CHECK(int64_t(conv.FrameMax()) * OutputFrameBytes(conv.Channels, conv.BitsPerSample) >
                          nax::MaxWaveDataSize,
                      "a decode refused that fits a WAVE file");
        return;
    }
    // Frames whose header names another rate than the track's marker take
    // other sizes, so only the bytes bound the count: at least 384 a frame.
    int64_t trackBytes = int64_t(conv.FrameMax()) * 576;
    NAXFUZZ_CHECK(raised || int64_t(frames) * 384 <= trackBytes, "more frames decoded than the track's bytes hold");
    CheckWrittenWave(wave, conv.Channels, conv.BitsPerSample, conv.SampleRate,
                     static_cast<uint32_t>(frames) * OutputFrameBytes(conv.Channels, conv.BitsPerSample));
}

// Decodes trackPath with salvage on `workers` threads and checks that the
// run gives exactly the track's frames and raises nothing; the output's
// bytes.
inline std::vector<uint8_t> SalvageRun(Converter& c, const std::string& trackPath, const std::string& dir,
                                       int workers)
{
    c.Reset(nax::cmDecoding);
    nax::TZelkConvertor& conv = c.Conv;
    conv.Salvage = true;
    conv.Workers = workers;
    conv.SetTrackName(trackPath);
    NAXFUZZ_CHECK(!conv.TrackName().empty(), "salvage refused a track with a description");
    const std::string wave = dir + "SALVAGED.WAV";
    conv.SetWaveName(wave);
    try {
        conv.Decode();
    } catch (const nax::Exception& e) {
        Fail("a salvage run raised: " + e.Message);
    }
    NAXFUZZ_CHECK(conv.State() == nax::stStop, "a salvage run did not end in stStop");
    NAXFUZZ_CHECK(conv.Processed() == conv.FrameMax() + 1, "a salvage run did not give every frame of the track");
    const auto& ranges = conv.LastRunConcealed.Ranges();
    NAXFUZZ_CHECK(ranges.empty() || (ranges.front().First >= 1 && ranges.back().Last <= conv.FrameMax()),
                  "concealed frames outside the track");
    CheckWrittenWave(wave, 2, 16, conv.SampleRate, static_cast<uint32_t>(conv.FrameMax()) * OutputFrameBytes(2, 16));
    return ReadBytes(wave);
}

// ---------------------------------------------------------------- targets

// (a) Arbitrary bytes as a track description.
inline void TrackDescription(Converter&, const uint8_t* data, size_t size)
{
    ScratchDir& dir = Scratch();
    dir.Clear();
    std::string path = dir.Path + "T.TRK";
    WriteBytes(path, data, size);
    try {
        nax::TNAXTrkStream t(path, nax::fmOpenRead);
        NAXFUZZ_CHECK(size <= size_t(nax::MaxTrackDescriptionSize), "description over 100000 bytes accepted");
        NAXFUZZ_CHECK(t.EntryCount() >= 0 && t.EntryCount() < nax::MaxTrackEntries, "entry count out of range");
        NAXFUZZ_CHECK(size >= 77 || t.EntryCount() == 0, "entries found in a description under 77 bytes");
        NAXFUZZ_CHECK(t.RateCode() <= 2, "rate code out of range");
        for (int i = 0; i < t.EntryCount(); ++i) {
            const std::string& name = t.EntryName(i);
            if (name == "Silence")
                continue;
            NAXFUZZ_CHECK(name.size() == 8 && name[0] == 'A' && name[1] == 'F', "stem not of 8 characters from AF");
            NAXFUZZ_CHECK(name.find('/') == std::string::npos && name.find('\0') == std::string::npos,
                  "stem can leave the track's directory");
            (void)t.EntryFrames(i);
            (void)t.EntryStart(i);
        }
        bool refused = false;
        try {
            (void)t.EntryName(nax::MaxTrackEntries);
        } catch (const nax::Exception& e) {
            refused = e.Message == nax::TrackMessages::IndexOutOfRange;
        }
        NAXFUZZ_CHECK(refused, "entry index 250 not refused");
    } catch (const nax::EOutOfMemory& e) {
        NAXFUZZ_CHECK(e.Message == nax::TooManyFragmentsMessage, "out of memory with another message: " + e.Message);
    } catch (const nax::Exception&) {
    }

    // The whole track: no fragment exists here, so opening must fail with a
    // stream error (or the too-many-fragments error) and nothing else.
    NullUserInterface ui;
    bool opened = false;
    try {
        nax::TMPEGStream s(path, nax::fmOpenRead, ui);
        opened = true;
    } catch (const nax::EStreamError&) {
    } catch (const nax::EOutOfMemory&) {
    }
    NAXFUZZ_CHECK(!opened, "a track opened without any fragment file");
}

// The frame sizes of the three rate markers.
inline const char* RateMarker(int k) { return k == 1 ? "48" : k == 2 ? "32" : "44"; }
inline int32_t RateFrameSize(int k)
{
    return (k == 1 ? nax::FrameRate48000 : k == 2 ? nax::FrameRate32000 : nax::FrameRate44100).FrameSize;
}

// (b) Arbitrary bytes as the fragment of a fixed description: all its frames,
// one silent frame, then the frames again from the middle on. The first
// byte (the fragment's tag, which reading ignores) picks the rate marker
// (its low two bits: 0 44.1 kHz, 1 48 kHz, 2 32 kHz, 3 44.1 kHz) and the
// output format (0x40 mono, 0x80 8 bits).
inline void TrackFixedDescription(Converter& c, const uint8_t* data, size_t size)
{
    ScratchDir& dir = Scratch();
    dir.Clear();
    uint8_t sel = size ? data[0] : 0;
    int rate = (sel & 3) % 3;
    int32_t fs = RateFrameSize(rate);
    int32_t n = size >= 2 ? static_cast<int32_t>((size - 2) / static_cast<size_t>(fs)) : 0;
    std::string text = naxtest::TrackText({{"AF000001", std::to_string(n)},
                                           {"", "1"},
                                           {"AF000001", std::to_string(n - n / 2), std::to_string(n / 2)}},
                                          RateMarker(rate));
    WriteBytes(dir.Path + "AF000001.MPP", data, size);
    WriteBytes(dir.Path + "T.TRK", reinterpret_cast<const uint8_t*>(text.data()), text.size());

    NullUserInterface ui;
    try {
        nax::TMPEGStream s(dir.Path + "T.TRK", nax::fmOpenRead, ui);
        NAXFUZZ_CHECK(s.FrameCount() == n + 1 + (n - n / 2), "frame count differs from the description");
        NAXFUZZ_CHECK(s.GetFrameSize() == fs, "frame size differs from the rate marker");
    } catch (const nax::EStreamError& e) {
        // Every entry fits a fragment of at least its 2-byte tag.
        NAXFUZZ_CHECK(size < 2, "a fragment long enough was refused: " + e.Message);
        return;
    }
    int channels = (sel & 0x40) ? 1 : 2;
    int bits = (sel & 0x80) ? 8 : 16;
    DecodeRun(c, dir.Path + "T.TRK", dir.Path, channels, bits, 64);

    // Salvaged: the fragment asked for three frames more than it holds, and
    // a fragment that is missing, beside the same entries as above.
    text = naxtest::TrackText({{"AF000001", std::to_string(n + 3)},
                               {"", "1"},
                               {"AF000002", "2"},
                               {"AF000001", std::to_string(n - n / 2), std::to_string(n / 2)}},
                              RateMarker(rate));
    WriteBytes(dir.Path + "S.TRK", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const std::vector<uint8_t> one = SalvageRun(c, dir.Path + "S.TRK", dir.Path, 1);
    NAXFUZZ_CHECK(c.Conv.LastRunConcealed.Count() >= 5, "the frames of damaged fragments not concealed");
    NAXFUZZ_CHECK(SalvageRun(c, dir.Path + "S.TRK", dir.Path, 3) == one,
                  "a salvage run on three threads differs from the run on one");
}

// (b') A fuzzed description and fragment: two bytes give the length of the
// description text, the rest is the fragment AF000001.MPP. The track is read
// through the stream and the frame reader directly (at most 64 frames), then
// decoded with the converter when it is short.
inline void TrackAnyDescription(Converter& c, const uint8_t* data, size_t size)
{
    ScratchDir& dir = Scratch();
    dir.Clear();
    if (size < 2)
        return;
    size_t len = std::min<size_t>(size - 2, size_t(data[0] | data[1] << 8));
    WriteBytes(dir.Path + "T.TRK", data + 2, len);
    WriteBytes(dir.Path + "AF000001.MPP", data + 2 + len, size - 2 - len);

    // Salvaged, whatever fragments the description names and whatever they
    // hold: a short track gives exactly its frames, the same on one thread
    // and on three.
    {
        int32_t frames = -1;
        try {
            nax::TMPEGStream s(dir.Path + "T.TRK", nax::fmOpenRead, c.UI, true);
            frames = s.FrameCount();
        } catch (const nax::EStreamError&) {
        } catch (const nax::EOutOfMemory&) {
        }
        if (frames >= 0 && frames <= 64) {
            const std::vector<uint8_t> one = SalvageRun(c, dir.Path + "T.TRK", dir.Path, 1);
            NAXFUZZ_CHECK(SalvageRun(c, dir.Path + "T.TRK", dir.Path, 3) == one,
                          "a salvage run on three threads differs from the run on one");
        }
    }

    c.Reset(nax::cmDecoding);
    NullUserInterface& ui = c.UI;
    nax::CodingTables& tables = c.Conv.Tables;
    nax::TSubbandBlock& block = c.Conv.Block;
    nax::TMPEGFrame& frame = c.Conv.Frame;
    nax::TZelkFilter& filter = c.Conv.Filter;
    nax::TZelkFrameDecoder& decoder = c.Conv.Decoder;
    int32_t count = 0;
    try {
        nax::TMPEGStream s(dir.Path + "T.TRK", nax::fmOpenRead, ui);
        count = s.FrameCount();
        NAXFUZZ_CHECK(count >= 0, "negative frame count");
        NAXFUZZ_CHECK(s.TrackDescription() && s.TrackDescription()->EntryCount() > 0, "a track without entries opened");
        filter.ResetHistory();
        for (int k = 0; k < 64; ++k) {
            try {
                frame.ReadFrom(s);
            } catch (const nax::Exception& e) {
                NAXFUZZ_CHECK(e.Message == nax::CodingMessages::InvalidFrameRead, "frame reader raised: " + e.Message);
                break;
            }
            if (!frame.IsValid())
                break;
            NAXFUZZ_CHECK(decoder.IsValid(), "decoder not ready for a valid frame");
            CheckReadTables(tables);
            decoder.Decode();
            CheckBlockFinite(block);
            filter.ProcessFrame();
            for (int32_t v : FilterPeer::PCMSamples(filter))
                NAXFUZZ_CHECK(v >= -32768 && v <= 32767, "synthesis output outside 16 bits");
        }
    } catch (const nax::EStreamError&) {
        return;
    } catch (const nax::EOutOfMemory& e) {
        NAXFUZZ_CHECK(e.Message == nax::TooManyFragmentsMessage, "out of memory with another message: " + e.Message);
        return;
    }
    if (count <= 64)
        DecodeRun(c, dir.Path + "T.TRK", dir.Path, 2, 16, 64);
}

// (c) Arbitrary bytes as a WAVE file: opened, then every frame (at most 64)
// read through ReadPCM; and the converter's selection of it for encoding.
inline void WaveFile(Converter& c, const uint8_t* data, size_t size)
{
    ScratchDir& dir = Scratch();
    dir.Clear();
    std::string path = dir.Path + "IN.WAV";
    WriteBytes(path, data, size);

    c.Reset(nax::cmEncoding);
    NullUserInterface& ui = c.UI;
    nax::TZelkFilter& filter = c.Conv.Filter;
    filter.ResetHistory();
    int32_t frames = -1;
    try {
        nax::TRiffStream w(path, nax::fmOpenRead, ui);
        frames = w.FrameCount();
        NAXFUZZ_CHECK(frames >= 0, "negative WAVE frame count");
        if (!w.IsOpen()) {
            NAXFUZZ_CHECK(frames == 0 && w.DataSize() == 0 && w.Channels() == 0 && w.SampleRate() == 0 &&
                      w.BitsPerSample() == 0,
                  "a WAVE stream that is not open answers non-zero");
        } else {
            int rate = w.SampleRate();
            NAXFUZZ_CHECK(rate == 0 || rate == 44100 || rate == 22050 || rate == 11025, "WAVE rate not refused");
            // A data chunk that claims more bytes than the file holds counts
            // only those present (regressions/wave_read/truncated-data-chunk-
            // counts-missing-frames.wav).
            NAXFUZZ_CHECK(w.DataSize() <= size, "data size larger than the file");
        }
        int32_t n = std::min<int32_t>(frames, 64) + 1;
        for (int32_t k = 0; k < n; ++k) {
            try {
                filter.ReadPCM(w);
            } catch (const nax::EStreamError& e) {
                NAXFUZZ_CHECK(e.Message == nax::WaveMessages::UnsupportedType, "ReadPCM raised: " + e.Message);
                break;
            }
            int32_t limit = 32768 * 16;
            for (int32_t v : FilterPeer::PCMSamples(filter))
                NAXFUZZ_CHECK(v >= -limit && v <= limit, "PCM sample outside the filter's input scale");
            NAXFUZZ_CHECK(!(FilterPeer::Upsample2(filter) && FilterPeer::Upsample4(filter)),
                          "both up-sampling flags set");
        }
    } catch (const nax::EStreamError&) {
    }

    try {
        c.Conv.SetWaveName(path);
    } catch (const nax::ERiffException&) {
        NAXFUZZ_CHECK(c.Conv.WaveName().empty() && c.Conv.FrameMax() == 0, "refused WAVE file keeps its name");
        return;
    }
    if (!c.Conv.WaveName().empty())
        NAXFUZZ_CHECK(c.Conv.FrameMax() == std::max(frames, 0), "selection counts other frames than the reader");
}

// (d) Arbitrary PCM encoded to a new track. The first byte picks the format
// (channels, bits, rate) and the allocation; the rest are the samples. The
// new track is then opened and read back whole.
inline void EncodePcm(Converter& c, const uint8_t* data, size_t size)
{
    ScratchDir& dir = Scratch();
    dir.Clear();
    if (size < 1)
        return;
    uint8_t sel = data[0];
    int channels = (sel & 1) ? 1 : 2;
    int bits = (sel & 2) ? 8 : 16;
    static const uint32_t rates[] = {44100, 22050, 11025, 44100};
    uint32_t rate = rates[(sel >> 2) & 3];
    nax::TEncoderMode mode = (sel & 0x10) ? nax::emAdaptive : nax::emFixed;
    std::vector<uint8_t> wave = CanonicalWave(channels, rate, bits, data + 1, size - 1);
    std::string wavePath = dir.Path + "IN.WAV";
    std::string trackPath = dir.Path + "IN.TRK";
    WriteBytes(wavePath, wave.data(), wave.size());

    c.Reset(nax::cmEncoding);
    nax::TZelkConvertor& conv = c.Conv;
    conv.SetEncoderMode(mode);
    conv.SetWaveName(wavePath);
    NAXFUZZ_CHECK(conv.WaveName() == wavePath, "canonical WAVE file refused");
    conv.SetTrackName(trackPath);
    int32_t frames = 0;
    conv.OnFrameFinished = [&](nax::TZelkConvertor& cv) {
        ++frames;
        NAXFUZZ_CHECK(cv.Frame.GetWritePos() <= 416 * 8, "frame bits beyond the body: " + std::to_string(cv.Frame.GetWritePos()));
        for (int h = 0; h < nax::Channels; ++h)
            for (int b = 0; b < nax::Subbands; ++b) {
                int nb = cv.Tables.Allocation[h][b];
                NAXFUZZ_CHECK(nb == 0 || (nb >= 2 && nb <= 15), "encoder allocation out of range");
                if (mode == nax::emFixed)
                    NAXFUZZ_CHECK(nb == nax::FixedAllocation[b], "fixed allocation not the table");
                NAXFUZZ_CHECK(nb == 0 || cv.Tables.ScaleIndex[h][b] <= 63, "encoder scale index out of range");
            }
        CheckBlockFinite(cv.Block);
    };
    conv.Encode();
    NAXFUZZ_CHECK(conv.State() == nax::stStop, "an encode run did not end in stStop");
    int32_t expected = std::max<int32_t>(conv.FrameMax(), 1);
    NAXFUZZ_CHECK(frames == expected, "encoded " + std::to_string(frames) + " frames of " + std::to_string(expected));

    std::string stem = dir.Path + "AF000001";
    NAXFUZZ_CHECK(std::filesystem::file_size(stem + ".MPP") == 2 + 420 * uintmax_t(frames), "fragment size");
    NAXFUZZ_CHECK(std::filesystem::file_size(stem + ".LVL") == 2 * uintmax_t(frames), "level file size");
    NAXFUZZ_CHECK(ReadBytes(wavePath) == wave, "the input WAVE file changed");

    NullUserInterface ui;
    nax::CodingTables tables;
    nax::TMPEGFrame frame(tables, ui);
    nax::TMPEGStream s(trackPath, nax::fmOpenRead, ui);
    NAXFUZZ_CHECK(s.FrameCount() == frames, "the new track counts other frames");
    for (int32_t k = 0; k < frames; ++k) {
        frame.ReadFrom(s);
        NAXFUZZ_CHECK(frame.IsValid(), "frame " + std::to_string(k) + " of the new track not valid");
        CheckReadTables(tables);
    }
    frame.ReadFrom(s);
    NAXFUZZ_CHECK(!frame.IsValid(), "the new track goes on after its last frame");
}

} // namespace naxfuzz
