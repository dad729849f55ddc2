// A stop in the middle of a run (the Stop command, Ctrl+C in naxconv): the
// output holds exactly the frames converted so far, byte for byte the start
// of what the whole run writes, and is complete.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "HardeningSupport.h"


namespace fs = std::filesystem;
using namespace hardening;

namespace {

// Stops the converter's run when it is about to convert frame `at`.
void StopAt(RecordingConverter& c, int32_t at)
{
    c.UI.OnProcessMessages = [&c, at] {
        if ((c.Conv.State() == nax::stDecoding || c.Conv.State() == nax::stEncoding) && c.Conv.Processed() == at)
            c.Conv.AbortRun();
    };
}

TEST(Stop, ADecodeStoppedHoldsTheFirstFrames)
{
    std::string dir = naxtest::MakeTempDir("stop-dec");
    std::string track = EncodeToneTrack(dir, "SONG.TRK", 50);
    for (auto [channels, bits] : {std::pair{2, 16}, std::pair{1, 8}}) {
        RecordingConverter whole;
        ASSERT_EQ(DecodeWith(whole, track, dir + "WHOLE.WAV", channels, bits), "");
        std::vector<uint8_t> all = WaveData(dir + "WHOLE.WAV");
        RecordingConverter c;
        c.Conv.BatchActive = true;
        StopAt(c, 18);
        EXPECT_EQ(DecodeWith(c, track, dir + "PART.WAV", channels, bits), "");
        EXPECT_EQ(c.Conv.State(), nax::stStop);
        EXPECT_EQ(c.Frames, 17);
        std::vector<uint8_t> part = WaveData(dir + "PART.WAV");
        ASSERT_EQ(part.size(), 17u * naxfuzz::OutputFrameBytes(channels, bits));
        EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin()));
        fs::remove(dir + "WHOLE.WAV");
    }
}

TEST(Stop, AnEncodeStoppedHoldsTheFirstFrames)
{
    for (nax::TEncoderMode mode : {nax::emFixed, nax::emAdaptive}) {
        SCOPED_TRACE(mode == nax::emFixed ? "fixed" : "adaptive");
        std::string in = naxtest::MakeTempDir("stop-enc");
        std::string wave = WriteToneWave(in + "TAKE.WAV", 2, 22050, 16, 50);
        std::string wholeDir = naxtest::MakeTempDir("stop-whole");
        RecordingConverter whole;
        ASSERT_EQ(EncodeWith(whole, wave, wholeDir + "TAKE.TRK", mode), "");
        std::vector<uint8_t> all = FragmentFrames(wholeDir);
        std::vector<uint8_t> allLevels = naxtest::ReadFile(wholeDir + "AF000001.LVL");

        std::string partDir = naxtest::MakeTempDir("stop-part");
        RecordingConverter c;
        StopAt(c, 21);
        EXPECT_EQ(EncodeWith(c, wave, partDir + "TAKE.TRK", mode), "");
        EXPECT_EQ(c.Conv.State(), nax::stStop);
        EXPECT_EQ(c.Frames, 20);
        EXPECT_EQ(CheckWrittenTrack(partDir + "TAKE.TRK"), 20);
        std::vector<uint8_t> part = FragmentFrames(partDir);
        EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin()));
        std::vector<uint8_t> levels = naxtest::ReadFile(partDir + "AF000001.LVL");
        EXPECT_TRUE(std::equal(levels.begin(), levels.end(), allLevels.begin()));
    }
}

// Ctrl+C during an encode by naxconv: a complete track of the frames written.
TEST(Stop, CtrlCDuringAnEncode)
{
    std::string dir = naxtest::MakeTempDir("stop-ctrlc");
    // 100 MB of silence (a sparse file): 68266 frames, far more than the
    // encoder gets through before the signal.
    std::vector<uint8_t> head = naxfuzz::CanonicalWave(2, 44100, 16, nullptr, 0);
    uint32_t data = 100u << 20;
    for (int i = 0; i < 4; ++i) {
        head[4 + i] = static_cast<uint8_t>((36 + data) >> (8 * i));
        head[40 + i] = static_cast<uint8_t>(data >> (8 * i));
    }
    naxtest::WriteFile(dir + "LONG.WAV", head);
    fs::resize_file(dir + "LONG.WAV", 44 + data);
    Snapshot input = TakeSnapshot(dir);

    std::string out = dir + "out.txt";
    std::vector<std::string> args = {NAXCONV_PATH, dir + "LONG.WAV"};
    const pid_t pid = naxtest::SpawnQuiet(args, out);
    ASSERT_GT(pid, 0);

    std::string fragment = dir + "AF000001.MPP";
    // Once the run is under way, Ctrl+C: the program ends by itself, exit
    // 128 + SIGINT.
    ASSERT_EQ(naxtest::InterruptWhenFileGrows(pid, fragment, 50000, 120), 130);

    std::vector<uint8_t> o = naxtest::ReadFile(out);
    std::string text(o.begin(), o.end());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(.*LONG\.WAV -> .*LONG\.TRK: stopped after (\d+) of 68266 frames\n)")))
        << text;
    int32_t frames = std::stoi(m[1]);
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 68266);
    EXPECT_EQ(CheckWrittenTrack(dir + "LONG.TRK"), frames);
    fs::remove(out);
    for (const char* f : {"LONG.TRK", "AF000001.MPP", "AF000001.LVL"})
        fs::remove(dir + f);
    EXPECT_TRUE(Changes(input, TakeSnapshot(dir)).empty());
    fs::remove_all(dir);
}

} // namespace
