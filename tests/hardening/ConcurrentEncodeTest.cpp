// Encodes into one folder at the same moment, from two processes with four
// runs each: every new track gets a fragment of its own, holding exactly
// the frames of its own input.
#include <chrono>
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

// Runs encodes first..first+3 on four threads, all starting at `start`;
// true when every one of them succeeded.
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

        std::set<std::string> stems;
        for (int k = 0; k < 8; ++k) {
            SCOPED_TRACE(InputName(k));
            naxtest::RecordingUserInterface ui;
            std::string stem;
            {
                nax::TMPEGStream track(out + InputName(k) + ".TRK", nax::fmOpenRead, ui);
                ASSERT_EQ(track.TrackDescription()->EntryCount(), 1);
                stem = track.TrackDescription()->EntryName(0);
            }
            stems.insert(stem);
            EXPECT_EQ(CheckWrittenTrack(out + InputName(k) + ".TRK", stem), inputs[static_cast<size_t>(k)].Frames);
            EXPECT_TRUE(FragmentFrames(out, stem) == alone[static_cast<size_t>(k)])
                << stem << " does not hold the frames of its own input";
        }
        EXPECT_EQ(stems.size(), 8u) << "two tracks share a fragment";
        // Nothing else was left behind: 8 fragments, 8 level files, 8 tracks.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()), 24);
    }
}

} // namespace
