// Runs on several threads against the run on one: the same output bytes,
// the same events, boxes and beeps in the same order, the same end, for
// random tracks and at every number of workers, also when stopped.
#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include "EngineFixtures.h"
#include "TrackText.h"
#include "platform/Exceptions.h"
#include "wave/RiffStream.h"

using namespace nax;
using namespace enginetest;

namespace {

// Everything a run shows and reports, in order, in one list.
class LoggingUserInterface : public naxtest::RecordingUserInterface {
public:
    TModalResult MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons) override
    {
        Log.push_back("box " + message);
        return RecordingUserInterface::MessageDlg(message, type, buttons);
    }
    void MessageBeep() override
    {
        Log.push_back("beep");
        RecordingUserInterface::MessageBeep();
    }
    std::vector<std::string> Log;
};

struct Outcome {
    std::vector<uint8_t> Output;
    std::vector<std::string> Log;
    std::string Error;
    int32_t Processed = 0;
    int32_t BrokenAt = 0;
    int32_t FramesWritten = 0;
    std::string Concealed; // salvage: the frames concealed and their count
    int32_t FrameMax = 0;
};

std::string Describe(const Outcome& o)
{
    std::string t = "error=" + o.Error + " processed=" + std::to_string(o.Processed) +
                    " broken=" + std::to_string(o.BrokenAt) + " bytes=" + std::to_string(o.Output.size());
    int shown = 0;
    for (const std::string& l : o.Log)
        if (l.rfind("frame ", 0) != 0 && shown++ < 12)
            t += " | " + l;
    return t;
}

void ExpectSameRun(const Outcome& got, const Outcome& want)
{
    EXPECT_EQ(got.Error, want.Error);
    EXPECT_EQ(got.Processed, want.Processed);
    EXPECT_EQ(got.BrokenAt, want.BrokenAt);
    EXPECT_EQ(got.Concealed, want.Concealed);
    EXPECT_EQ(got.Log, want.Log) << Describe(got) << "\nwant " << Describe(want);
    EXPECT_TRUE(got.Output == want.Output) << "output differs: " << got.Output.size() << " bytes against "
                                           << want.Output.size();
}

struct DecodeRequest {
    std::string Track;
    int Channels = 2;
    int Bits = 16;
    int32_t StopAfter = -1; // stop once this many frames are finished; -1: never
    bool Salvage = false;
    std::function<void()> AtStart;
};

int DefaultWorkers()
{
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

Outcome Decode(const DecodeRequest& r, int workers)
{
    LoggingUserInterface ui;
    TZelkConvertor conv(ui, {naxtest::CoefficientFile()});
    conv.FreeBytesQuery = [](const std::string&) { return int64_t(1) << 50; };
    conv.Workers = workers;
    conv.Salvage = r.Salvage;
    const std::string out = naxtest::MakeTempDir("par-out") + "OUT.WAV";
    conv.SetConvertorMode(cmDecoding);
    conv.SetTrackName(r.Track);
    conv.SetWaveFormat(static_cast<int16_t>(r.Channels), conv.SampleRate, static_cast<int16_t>(r.Bits));
    conv.SetWaveName(out);
    bool stopped = false;
    Outcome o;
    conv.OnStateChange = [&](TZelkConvertor& c) { ui.Log.push_back("state " + c.GetStateAsStr()); };
    conv.OnStartFirstFrame = [&](TZelkConvertor&) {
        ui.Log.push_back("start");
        if (r.AtStart)
            r.AtStart();
    };
    conv.OnFrameFinished = [&](TZelkConvertor& c) {
        ui.Log.push_back("frame " + std::to_string(c.Processed()));
        ++o.FramesWritten;
    };
    ui.OnProcessMessages = [&] {
        if (!stopped && r.StopAfter >= 0 && conv.Processed() == r.StopAfter + 1) {
            stopped = true;
            conv.AbortRun();
        }
    };
    try {
        conv.Decode();
    } catch (const Exception& e) {
        o.Error = e.Message;
    }
    o.Log.swap(ui.Log);
    o.Processed = conv.Processed();
    o.BrokenAt = conv.LastRunBrokenAt;
    o.FrameMax = conv.FrameMax();
    o.Concealed = conv.LastRunConcealed.Text() + " (" + std::to_string(conv.LastRunConcealed.Count()) + ")";
    if (std::filesystem::exists(out))
        o.Output = naxtest::ReadFile(out);
    return o;
}

// A random track: up to three fragments of random frames, entries taken
// from them at random starts, silence between, and in every other track one
// or two frames that end the run (a header that is not valid, jointly coded
// stereo, or a header of another rate that puts the reader out of step),
// each at a random place among the frames the track plays.
std::string RandomTrack(std::mt19937& rng, const std::string& dir)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const std::string rates[] = {"44", "44", "48", "32"};
    const std::string rate = rates[pick(0, 3)];
    const auto size = static_cast<size_t>(FrameBytes(rate));
    const std::vector<uint8_t> header = FrameHeader(rate);
    const int fragments = pick(1, 3);
    std::vector<std::vector<uint8_t>> fragmentBytes;
    for (int f = 0; f < fragments; ++f) {
        const int frames = pick(1, 700);
        std::vector<uint8_t> bytes = {0x2C, 0x00};
        for (int k = 0; k < frames; ++k) {
            std::vector<uint8_t> frame = header;
            frame.resize(size);
            const int quiet = pick(0, 3); // many sub-bands unused, as in real frames
            for (size_t i = 4; i < size; ++i)
                frame[i] = static_cast<uint8_t>(pick(0, 255));
            for (int b = 0; b < 32; ++b)
                if (b >= 32 - 8 * quiet)
                    frame[static_cast<size_t>(4 + b)] = 0;
                else if (pick(0, 40) != 0)
                    frame[static_cast<size_t>(4 + b)] &= 0xEE; // no forbidden code 15 mostly
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        fragmentBytes.push_back(std::move(bytes));
    }
    auto framesOf = [&](int f) { return static_cast<int>((fragmentBytes[static_cast<size_t>(f)].size() - 2) / size); };
    auto stemOf = [](int f) {
        char stem[16];
        std::snprintf(stem, sizeof stem, "AF%06d", f + 1);
        return std::string(stem);
    };
    struct TPlayed {
        int Fragment, Start, Frames;
    };
    std::vector<naxtest::TrackEntry> entries;
    std::vector<TPlayed> played;
    const int count = pick(1, 5);
    for (int e = 0; e < count; ++e) {
        // A track whose first entry is silence is no track: now and then.
        if (pick(0, e == 0 ? 7 : 3) == 0) {
            entries.push_back({"", std::to_string(pick(1, 300)), "0"});
            continue;
        }
        const int f = pick(0, fragments - 1);
        const int start = pick(0, framesOf(f) - 1);
        const int frames = pick(1, framesOf(f) - start);
        entries.push_back({stemOf(f), std::to_string(frames), std::to_string(start)});
        played.push_back({f, start, frames});
    }
    int playedFrames = 0;
    for (const TPlayed& p : played)
        playedFrames += p.Frames;
    if (playedFrames > 0 && pick(0, 1) == 0)
        for (int bad = pick(1, 2); bad > 0; --bad) {
            int at = pick(0, playedFrames - 1);
            size_t e = 0;
            for (; at >= played[e].Frames; ++e)
                at -= played[e].Frames;
            uint8_t* frame = fragmentBytes[static_cast<size_t>(played[e].Fragment)].data() + 2 +
                             static_cast<size_t>(played[e].Start + at) * size;
            switch (pick(0, 2)) {
            case 0: frame[0] = 0x00; break;
            case 1: frame[3] = 0x40; break;
            default: frame[2] = FrameHeader(rate == "48" ? "44" : "48")[2]; break;
            }
        }
    for (int f = 0; f < fragments; ++f)
        naxtest::WriteFile(dir + stemOf(f) + ".MPP", fragmentBytes[static_cast<size_t>(f)]);
    naxtest::WriteText(dir + "RANDOM.TRK", naxtest::TrackText(entries, rate));
    return dir + "RANDOM.TRK";
}

TEST(ParallelDecode, RandomTracksRunAsOnOneThread)
{
    std::mt19937 rng(20261224);
    const int workerCounts[] = {2, 7, DefaultWorkers()};
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        DecodeRequest r;
        r.Track = RandomTrack(rng, naxtest::MakeTempDir("par-track"));
        r.Channels = std::uniform_int_distribution<int>(1, 2)(rng);
        r.Bits = std::uniform_int_distribution<int>(0, 1)(rng) ? 16 : 8;
        const Outcome whole = Decode(r, 1);
        for (int w : workerCounts) {
            SCOPED_TRACE("workers " + std::to_string(w));
            ExpectSameRun(Decode(r, w), whole);
        }
        // Stopped after a random frame (0: before the first).
        r.StopAfter = std::uniform_int_distribution<int32_t>(0, whole.FramesWritten)(rng);
        SCOPED_TRACE("stopped after " + std::to_string(r.StopAfter));
        const Outcome stopped = Decode(r, 1);
        for (int w : workerCounts) {
            SCOPED_TRACE("workers " + std::to_string(w));
            ExpectSameRun(Decode(r, w), stopped);
        }
        // Salvaged, every other round with its first fragment cut short at
        // a random byte: all the track's frames, the same on every thread.
        r.StopAfter = -1;
        r.Salvage = true;
        if (round % 2 == 1) {
            const std::string fragment = std::filesystem::path(r.Track).parent_path().string() + "/AF000001.MPP";
            const auto size = static_cast<int64_t>(std::filesystem::file_size(fragment));
            std::filesystem::resize_file(fragment, static_cast<uintmax_t>(
                                                       std::uniform_int_distribution<int64_t>(0, size - 1)(rng)));
        }
        SCOPED_TRACE("salvaged");
        const Outcome salvaged = Decode(r, 1);
        EXPECT_EQ(salvaged.BrokenAt, 0);
        EXPECT_EQ(salvaged.Error, "");
        // A track whose first entry is silence is still no track.
        if (!salvaged.Output.empty()) {
            EXPECT_EQ(salvaged.Processed, salvaged.FrameMax + 1);
            EXPECT_EQ(salvaged.Output.size(), 44u + static_cast<size_t>(salvaged.FrameMax) * 384u *
                                                        static_cast<size_t>(r.Channels) * (r.Bits / 8u));
        }
        for (int w : workerCounts) {
            SCOPED_TRACE("workers " + std::to_string(w));
            ExpectSameRun(Decode(r, w), salvaged);
        }
    }
}

// Tracks whose ends fall at and around the chunk boundaries, and the
// frames that end a run early, each at a place of its own.
TEST(ParallelDecode, EndsAtEveryKindOfFrame)
{
    struct Case {
        const char* Name;
        int Frames;
        int BadAt; // -1: none
        int Kind;  // 0 invalid header, 1 jointly coded, 2 header of another rate
    };
    const Case cases[] = {{"empty", 0, -1, 0},        {"one", 1, -1, 0},          {"chunk less one", 255, -1, 0},
                          {"one chunk", 256, -1, 0},   {"chunk and one", 257, -1, 0}, {"two chunks", 512, -1, 0},
                          {"invalid first", 600, 0, 0}, {"invalid at 256", 600, 256, 0}, {"joint at 300", 600, 300, 1},
                          {"joint first", 10, 0, 1},    {"other rate at 513", 900, 513, 2}, {"other rate last", 300, 299, 2}};
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::vector<uint8_t>> frames;
        for (int k = 0; k < c.Frames; ++k) {
            std::vector<uint8_t> f = FrameHeader("44");
            f.resize(420);
            for (size_t i = 4; i < f.size(); ++i)
                f[i] = static_cast<uint8_t>(rng());
            for (size_t b = 4; b < 36; ++b)
                f[b] &= 0x77;
            if (k == c.BadAt)
                f[c.Kind == 0 ? 0 : c.Kind == 1 ? 3 : 2] = c.Kind == 0 ? 0x00 : c.Kind == 1 ? 0x80 : FrameHeader("48")[2];
            frames.push_back(f);
        }
        DecodeRequest r;
        r.Track = WriteTrack(naxtest::MakeTempDir("par-ends"), "T.TRK", frames);
        const Outcome whole = Decode(r, 1);
        for (int w : {2, 3, DefaultWorkers()}) {
            SCOPED_TRACE("workers " + std::to_string(w));
            ExpectSameRun(Decode(r, w), whole);
        }
    }
}

// A fragment that goes away while the run is at work: its box comes after
// the frames before it, as on one thread, though the reading thread met it
// long before.
TEST(ParallelDecode, ABoxOfTheReaderComesInItsPlace)
{
    const std::string dir = naxtest::MakeTempDir("par-gone");
    const std::vector<uint8_t> header = FrameHeader("44");
    for (const char* stem : {"AF000001", "AF000002"}) {
        std::vector<uint8_t> bytes = {0x2C, 0x00};
        for (int k = 0; k < 400; ++k) {
            bytes.insert(bytes.end(), header.begin(), header.end());
            bytes.resize(bytes.size() + 416, static_cast<uint8_t>(k & 0x33));
        }
        naxtest::WriteFile(dir + stem + ".MPP", bytes);
    }
    naxtest::WriteText(dir + "T.TRK", naxtest::TrackText({{"AF000001", "300", "0"}, {"", "20", "0"},
                                                           {"AF000002", "300", "50"}}));
    DecodeRequest r;
    r.Track = dir + "T.TRK";
    std::vector<uint8_t> second = naxtest::ReadFile(dir + "AF000002.MPP");
    r.AtStart = [&] { std::filesystem::remove(dir + "AF000002.MPP"); };
    const Outcome whole = Decode(r, 1);
    ASSERT_NE(std::find(whole.Log.begin(), whole.Log.end(), "frame 320"), whole.Log.end()) << Describe(whole);
    ASSERT_EQ(std::find(whole.Log.begin(), whole.Log.end(), "frame 321"), whole.Log.end()) << Describe(whole);
    for (int w : {2, 5, DefaultWorkers()}) {
        SCOPED_TRACE("workers " + std::to_string(w));
        naxtest::WriteFile(dir + "AF000002.MPP", second);
        ExpectSameRun(Decode(r, w), whole);
    }
}

} // namespace

namespace {

struct EncodeRequest {
    std::string Wave;
    TEncoderMode Mode = emFixed;
    int32_t StopAfter = -1;   // stop once this many frames are finished; -1: never
    int32_t SwitchAfter = -1; // change the encoder mode once this many are finished
    int32_t SwitchBackAfter = -1; // and change it back once this many are
    std::string EarlierWave;      // encoded adaptively first by the same converter
};

Outcome Encode(const EncodeRequest& r, int workers)
{
    LoggingUserInterface ui;
    TZelkConvertor conv(ui, {naxtest::CoefficientFile()});
    conv.FreeBytesQuery = [](const std::string&) { return int64_t(1) << 50; };
    conv.Workers = workers;
    conv.SetConvertorMode(cmEncoding);
    if (!r.EarlierWave.empty()) {
        conv.SetEncoderMode(emAdaptive);
        conv.SetWaveName(r.EarlierWave);
        conv.SetTrackName(naxtest::MakeTempDir("par-enc-earlier") + "EARLIER.TRK");
        conv.Encode();
    }
    const std::string dir = naxtest::MakeTempDir("par-enc");
    conv.SetEncoderMode(r.Mode);
    conv.SetWaveName(r.Wave);
    conv.SetTrackName(dir + "OUT.TRK");
    bool stopped = false;
    bool switched = false;
    bool switchedBack = false;
    Outcome o;
    conv.OnStateChange = [&](TZelkConvertor& c) { ui.Log.push_back("state " + c.GetStateAsStr()); };
    conv.OnStartFirstFrame = [&](TZelkConvertor&) { ui.Log.push_back("start"); };
    conv.OnFrameFinished = [&](TZelkConvertor& c) {
        ui.Log.push_back("frame " + std::to_string(c.Processed()));
        ++o.FramesWritten;
    };
    ui.OnProcessMessages = [&] {
        if (!switched && r.SwitchAfter >= 0 && conv.Processed() == r.SwitchAfter + 1) {
            switched = true;
            conv.SetEncoderMode(conv.GetEncoderMode() == emFixed ? emAdaptive : emFixed);
        }
        if (switched && !switchedBack && r.SwitchBackAfter >= 0 && conv.Processed() == r.SwitchBackAfter + 1) {
            switchedBack = true;
            conv.SetEncoderMode(conv.GetEncoderMode() == emFixed ? emAdaptive : emFixed);
        }
        if (!stopped && r.StopAfter >= 0 && conv.Processed() == r.StopAfter + 1) {
            stopped = true;
            conv.AbortRun();
        }
    };
    try {
        conv.Encode();
    } catch (const Exception& e) {
        o.Error = e.Message;
    }
    o.Log.swap(ui.Log);
    o.Processed = conv.Processed();
    for (const char* f : {"OUT.TRK", "AF000001.MPP", "AF000001.LVL"}) {
        std::vector<uint8_t> b = naxtest::ReadFile(dir + f);
        o.Output.insert(o.Output.end(), b.begin(), b.end());
        o.Output.push_back('|');
    }
    // The allocator's counters run on into the next run: they count too.
    for (int ch = 0; ch < 2; ++ch)
        for (int b = 0; b < 32; ++b) {
            o.Output.push_back(conv.Encoder.Allocator.AudibleHold[ch][b]);
            o.Output.push_back(conv.Encoder.Allocator.SilenceHold[ch][b]);
        }
    return o;
}

struct WaveFormat {
    int Channels, Rate, Bits;
};

// A WAVE file of the format (a random accepted one when none is given) and
// of a random length (a piece of a frame at the end now and then) holding
// tones, noise and silence.
std::string RandomWave(std::mt19937& rng, const std::string& path, std::optional<WaveFormat> format = {})
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int rates[] = {44100, 22050, 11025};
    if (!format)
        format = WaveFormat{pick(1, 2), rates[pick(0, 2)], pick(0, 1) ? 16 : 8};
    const int channels = format->Channels;
    const int rate = format->Rate;
    const int bits = format->Bits;
    const size_t frameBytes = static_cast<size_t>(nax::WaveFrameBytes(rate, channels, bits));
    const size_t bytes = frameBytes * static_cast<size_t>(pick(0, 700)) + (pick(0, 3) == 0 ? static_cast<size_t>(pick(1, 300)) : 0);
    std::vector<uint8_t> data = SineData(channels, rate, bits, bytes);
    // Stretches of noise and of silence over the tone.
    for (int s = 0; s < 6 && !data.empty(); ++s) {
        size_t from = static_cast<size_t>(pick(0, static_cast<int>(data.size()) - 1));
        size_t to = std::min(data.size(), from + static_cast<size_t>(pick(0, 20000)));
        const bool silence = pick(0, 1) == 0;
        for (size_t i = from; i < to; ++i)
            data[i] = silence ? (bits == 8 ? 128 : 0) : static_cast<uint8_t>(rng());
    }
    return WriteWave(path, channels, rate, bits, data);
}

} // namespace

// Every accepted format in both allocation modes.
TEST(ParallelEncode, RandomWaveFilesEncodeAsOnOneThread)
{
    std::mt19937 rng(1224);
    const int workerCounts[] = {2, 7, DefaultWorkers()};
    std::vector<std::pair<WaveFormat, TEncoderMode>> cases;
    for (int channels : {1, 2})
        for (int rate : {44100, 22050, 11025})
            for (int bits : {8, 16})
                for (TEncoderMode mode : {emFixed, emAdaptive})
                    cases.push_back({{channels, rate, bits}, mode});
    for (const auto& [format, mode] : cases) {
        SCOPED_TRACE(std::to_string(format.Channels) + " channels, " + std::to_string(format.Rate) + " Hz, " +
                     std::to_string(format.Bits) + " bits, " + (mode == emFixed ? "fixed" : "adaptive"));
        EncodeRequest r;
        r.Wave = RandomWave(rng, naxtest::MakeTempDir("par-wave") + "IN.WAV", format);
        r.Mode = mode;
        const Outcome whole = Encode(r, 1);
        ASSERT_EQ(whole.Error, "");
        for (int w : workerCounts) {
            SCOPED_TRACE("workers " + std::to_string(w));
            ExpectSameRun(Encode(r, w), whole);
        }
        // Stopped after a random frame; the mode switched on the way.
        r.StopAfter = std::uniform_int_distribution<int32_t>(0, whole.FramesWritten)(rng);
        r.SwitchAfter = std::uniform_int_distribution<int32_t>(0, whole.FramesWritten)(rng);
        SCOPED_TRACE("stopped after " + std::to_string(r.StopAfter) + ", switched after " +
                     std::to_string(r.SwitchAfter));
        const Outcome stopped = Encode(r, 1);
        for (int w : workerCounts) {
            SCOPED_TRACE("workers " + std::to_string(w));
            ExpectSameRun(Encode(r, w), stopped);
        }
    }
}

// The adaptive allocation's counters carry over from an earlier run of the
// converter, and a mode switched away and back during the run leaves them
// where frames coded ahead did not expect them: still as on one thread.
TEST(ParallelEncode, AllocatorCountersFromEarlierRunsAndSwitchesAsOnOneThread)
{
    std::mt19937 rng(2612);
    const int workerCounts[] = {2, 7, DefaultWorkers()};
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EncodeRequest r;
        r.EarlierWave = RandomWave(rng, naxtest::MakeTempDir("par-wave-earlier") + "EARLIER.WAV");
        r.Wave = RandomWave(rng, naxtest::MakeTempDir("par-wave") + "IN.WAV");
        r.Mode = emAdaptive;
        const Outcome whole = Encode(r, 1);
        ASSERT_EQ(whole.Error, "");
        for (int w : workerCounts) {
            SCOPED_TRACE("workers " + std::to_string(w));
            ExpectSameRun(Encode(r, w), whole);
        }
        r.SwitchAfter = std::uniform_int_distribution<int32_t>(0, whole.FramesWritten)(rng);
        r.SwitchBackAfter = r.SwitchAfter + std::uniform_int_distribution<int32_t>(1, 12)(rng);
        SCOPED_TRACE("switched after " + std::to_string(r.SwitchAfter) + " and back after " +
                     std::to_string(r.SwitchBackAfter));
        const Outcome switched = Encode(r, 1);
        for (int w : workerCounts) {
            SCOPED_TRACE("workers " + std::to_string(w));
            ExpectSameRun(Encode(r, w), switched);
        }
    }
}
