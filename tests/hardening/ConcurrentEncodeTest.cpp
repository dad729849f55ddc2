// Encodes into one folder at the same moment, from two processes with four
// runs each (converters and naxconv batches, on one thread and on several):
// every new track gets a fragment of its own, holding exactly the frames of
// its own input.
#include <chrono>
#include <filesystem>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "HardeningSupport.h"
#include "track/MpegStream.h"

using namespace hardening;

namespace {

struct Input {
    int Channels;
    uint32_t Rate;
    int Bits;
    int Frames;
    nax::TEncoderMode Mode;
};

// Eight inputs that differ in format, length and allocation mode.
std::vector<Input> Inputs()
{
    std::vector<Input> inputs;
    const Input formats[] = {{2, 44100, 16, 0, nax::emFixed},
                             {1, 22050, 8, 0, nax::emAdaptive},
                             {2, 11025, 16, 0, nax::emAdaptive},
                             {1, 44100, 16, 0, nax::emFixed}};
    for (int k = 0; k < 8; ++k) {
        Input in = formats[k % 4];
        in.Frames = 20 + 9 * k;
        inputs.push_back(in);
    }
    return inputs;
}

std::string InputName(int k)
{
    return "IN" + std::to_string(k);
}

// Runs encodes first..first+3 on four threads, all starting at `start`,
// with one, two or three workers each; true when every one of them
// succeeded.
bool EncodeSideBySide(const std::string& in, const std::string& out, int first,
                      std::chrono::steady_clock::time_point start)
{
    const std::vector<Input> inputs = Inputs();
    std::vector<std::string> errors(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            const int k = first + i;
            RecordingConverter c;
            c.Conv.Workers = 1 + k % 3;
            std::this_thread::sleep_until(start);
            errors[static_cast<size_t>(i)] =
                EncodeWith(c, in + InputName(k) + ".WAV", out + InputName(k) + ".TRK", inputs[static_cast<size_t>(k)].Mode);
            if (errors[static_cast<size_t>(i)].empty() && c.Frames != inputs[static_cast<size_t>(k)].Frames)
                errors[static_cast<size_t>(i)] = "frames";
        });
    for (std::thread& t : threads)
        t.join();
    for (const std::string& e : errors)
        if (!e.empty())
            return false;
    return true;
}

// The fragment a written track names.
std::string FragmentOf(const std::string& trackPath)
{
    naxtest::RecordingUserInterface ui;
    nax::TMPEGStream track(trackPath, nax::fmOpenRead, ui);
    EXPECT_EQ(track.TrackDescription()->EntryCount(), 1);
    return track.TrackDescription()->EntryCount() == 1 ? track.TrackDescription()->EntryName(0) : std::string();
}

// out holds the eight tracks, each naming a fragment of its own that holds
// exactly its own input's frames (alone[k]), and nothing else.
void ExpectOwnFragments(const std::string& out, const std::vector<std::vector<uint8_t>>& alone)
{
    const std::vector<Input> inputs = Inputs();
    std::set<std::string> stems;
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(InputName(k));
        const std::string stem = FragmentOf(out + InputName(k) + ".TRK");
        stems.insert(stem);
        EXPECT_EQ(CheckWrittenTrack(out + InputName(k) + ".TRK", stem), inputs[static_cast<size_t>(k)].Frames);
        EXPECT_TRUE(FragmentFrames(out, stem) == alone[static_cast<size_t>(k)])
            << stem << " does not hold the frames of its own input";
    }
    EXPECT_EQ(stems.size(), 8u) << "two tracks share a fragment";
    // Nothing else was left behind: 8 fragments, 8 level files, 8 tracks.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()), 24);
}

TEST(ConcurrentEncodes, EveryTrackGetsAFragmentOfItsOwn)
{
    const std::vector<Input> inputs = Inputs();
    const std::string in = naxtest::MakeTempDir("side-in");
    const std::string out = naxtest::MakeTempDir("side-out");
    // What each input encodes to on its own.
    std::vector<std::vector<uint8_t>> alone;
    for (int k = 0; k < 8; ++k) {
        const Input& i = inputs[static_cast<size_t>(k)];
        WriteToneWave(in + InputName(k) + ".WAV", i.Channels, i.Rate, i.Bits, i.Frames);
        const std::string dir = naxtest::MakeTempDir("side-alone");
        RecordingConverter c;
        ASSERT_EQ(EncodeWith(c, in + InputName(k) + ".WAV", dir + "T.TRK", i.Mode), "");
        alone.push_back(FragmentFrames(dir));
        ASSERT_EQ(alone.back().size(), 420u * static_cast<size_t>(i.Frames));
    }

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            ::_exit(EncodeSideBySide(in, out, 4, start) ? 0 : 1);
        EXPECT_TRUE(EncodeSideBySide(in, out, 0, start));
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

        ExpectOwnFragments(out, alone);
    }
}

#ifdef NAXCONV_PATH
// The case as it was seen: two naxconv processes encoding into one folder
// at once, here each a batch of four files on eight threads.
TEST(ConcurrentEncodes, TwoNaxconvBatchesIntoOneFolder)
{
    const std::vector<Input> inputs = Inputs();
    const std::string in = naxtest::MakeTempDir("side-nax-in");
    for (int k = 0; k < 8; ++k) {
        const Input& i = inputs[static_cast<size_t>(k)];
        WriteToneWave(in + InputName(k) + ".WAV", i.Channels, i.Rate, i.Bits, i.Frames);
    }
    // The two batches: fixed and adaptive allocation.
    auto batch = [&](int first, const std::string& out, const std::string& jobs) {
        std::vector<std::string> args = {NAXCONV_PATH, "-q", "-j", jobs, "--output-dir", out};
        if (first > 0)
            args.push_back("--adaptive");
        for (int k = first; k < first + 4; ++k)
            args.push_back(in + InputName(k) + ".WAV");
        return args;
    };
    // What each input encodes to with its batch on its own, one file after another.
    const std::string aloneDir = naxtest::MakeTempDir("side-nax-alone");
    std::vector<std::vector<uint8_t>> alone;
    for (int first : {0, 4}) {
        const int pid = naxtest::SpawnQuiet(batch(first, aloneDir, "1"), aloneDir + "out.txt");
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::filesystem::remove(aloneDir + "out.txt");
    for (int k = 0; k < 8; ++k)
        alone.push_back(FragmentFrames(aloneDir, FragmentOf(aloneDir + InputName(k) + ".TRK")));

    const std::string out = naxtest::MakeTempDir("side-nax-out");
    const std::string log = naxtest::MakeTempDir("side-nax-log");
    // The two may or may not meet in a round: several rounds.
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        const int first = naxtest::SpawnQuiet(batch(0, out, "8"), log + "first.txt");
        const int second = naxtest::SpawnQuiet(batch(4, out, "8"), log + "second.txt");
        for (int pid : {first, second}) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        ExpectOwnFragments(out, alone);
    }
}
#endif

} // namespace
