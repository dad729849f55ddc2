// naxconv -j: the same outputs, byte for byte, and the same result lines
// at every number of threads.
#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <thread>

#include <gtest/gtest.h>

#include "../wave/WaveFixtures.h"
#include "LittleEndian.h"
#include "TestSupport.h"
#include "TrackText.h"
#include "cli/CliMessages.h"

namespace fs = std::filesystem;
using naxtest::Naxconv;
using naxtest::Quote;

namespace {

class JobsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = naxtest::MakeTempDir("jobs");
        for (const char* f : {"AF000001.MPP", "AF000001.LVL", "CHIME.TRK", "TONES.WAV"})
            fs::copy_file(naxtest::SourceDir() + "data/sample/" + f, Dir + f);
        // One track of several entries: pieces of the chime with silence between.
        naxtest::WriteText(Dir + "PIECES.TRK",
                           naxtest::TrackText({{"AF000001", "100", "17"}, {"", "300", "0"}, {"AF000001", "226", "3"},
                                               {"AF000001", "90", "0"}, {"", "7", "0"}}));
    }
    std::string Dir;
};

TEST_F(JobsTest, DecodesAndEncodesTheSameAtEveryCount)
{
    struct Output {
        std::string Name;
        std::vector<uint8_t> Bytes;
    };
    std::vector<Output> first;
    for (const char* jobs : {"1", "2", "7", ""}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const std::string j = *jobs ? std::string("-j ") + jobs + " " : std::string();
        const std::string out = naxtest::MakeTempDir("jobs-out");
        auto r = Naxconv("-q " + j + "-o " + Quote(out + "P.WAV") + " PIECES.TRK", Dir);
        ASSERT_EQ(r.Code, 0) << r.Err;
        r = Naxconv("-q --mono --bits 8 " + j + "-o " + Quote(out + "C.WAV") + " CHIME.TRK", Dir);
        ASSERT_EQ(r.Code, 0) << r.Err;
        for (const char* mode : {"", "--adaptive "}) {
            r = Naxconv("-q " + std::string(mode) + j + "-o " + Quote(out + (*mode ? "-" : "") + "T.TRK") + " TONES.WAV", Dir);
            ASSERT_EQ(r.Code, 0) << r.Err;
            fs::rename(out + "AF000001.MPP", out + (*mode ? "-" : "") + "T.MPP");
            fs::rename(out + "AF000001.LVL", out + (*mode ? "-" : "") + "T.LVL");
        }
        std::vector<Output> now;
        for (const char* f : {"P.WAV", "C.WAV", "T.MPP", "T.LVL", "-T.MPP", "-T.LVL"})
            now.push_back({f, naxtest::ReadFile(out + f)});
        if (first.empty()) {
            first = now;
            continue;
        }
        for (size_t i = 0; i < now.size(); ++i)
            EXPECT_TRUE(now[i].Bytes == first[i].Bytes) << now[i].Name << " differs";
    }
}

// Every file under dir (name relative to it) with its bytes.
std::map<std::string, std::vector<uint8_t>> FilesIn(const std::string& dir)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[fs::relative(e.path(), dir).string()] = naxtest::ReadFile(e.path().string());
    return files;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A batch of tracks and WAVE files in both directions (one converted on the
// way in), with a file refused in the checks and a track that breaks off mid-run: at every number of
// threads the same files with the same bytes, the same lines on both
// streams, the result lines in the batch's order, and the same exit code.
TEST_F(JobsTest, BatchesGiveTheSameFilesAndLinesAtEveryCount)
{
    using wavetest::Data;
    using wavetest::Fmt;
    using wavetest::Pattern;
    using wavetest::RiffBytes;
    naxtest::WriteFile(Dir + "M8.WAV", RiffBytes({Fmt(1, 22050, 8), {"data", Pattern(22050 * 3 + 77, 3)}}));
    naxtest::WriteFile(Dir + "S16.WAV", RiffBytes({Fmt(2, 11025, 16), {"data", Pattern(4 * 11025 * 2 + 10, 5)}}));
    naxtest::WriteFile(Dir + "S44.WAV", RiffBytes({Fmt(2, 44100, 16), Data(4 * 384 * 300)}));
    // Converted on the way in: resampled and dithered to 16 bits.
    naxtest::WriteFile(Dir + "S24.WAV", RiffBytes({Fmt(2, 48000, 24), {"data", Pattern(6 * 48000 * 2, 7)}}));
    // A fragment whose 11th frame has no valid header.
    std::vector<uint8_t> chime = naxtest::ReadFile(Dir + "AF000001.MPP");
    std::vector<uint8_t> broken(chime.begin(), chime.begin() + 2 + 16 * 420);
    std::fill(broken.begin() + 2 + 10 * 420, broken.begin() + 2 + 11 * 420, 0);
    naxtest::WriteFile(Dir + "AF000009.MPP", broken);
    naxtest::WriteText(Dir + "BROKEN.TRK", naxtest::TrackText({{"AF000009", "16"}}));
    fs::copy_file(Dir + "CHIME.TRK", Dir + "CHIME2.TRK");
    const std::vector<std::string> inputs = {"PIECES.TRK", "M8.WAV",  "BROKEN.TRK", "TONES.WAV", "MISSING.WAV",
                                             "CHIME.TRK",  "S16.WAV", "S44.WAV",    "S24.WAV",    "CHIME2.TRK"};
    std::string args;
    for (const std::string& input : inputs)
        args += " " + input;

    for (const char* options : {"", "--adaptive --mono --bits 8 "}) {
        SCOPED_TRACE(options);
        std::map<std::string, std::vector<uint8_t>> firstFiles;
        std::string firstOut;
        std::vector<std::string> firstErr;
        for (const char* jobs : {"1", "2", "7", ""}) {
            SCOPED_TRACE(std::string("-j ") + jobs);
            const std::string dir = naxtest::MakeTempDir("jobs-batch");
            for (const auto& e : fs::directory_iterator(Dir))
                fs::copy_file(e.path(), dir + e.path().filename().string());
            const std::string j = *jobs ? std::string("-j ") + jobs + " " : std::string();
            auto r = Naxconv("-q " + std::string(options) + j + args, dir);
            EXPECT_EQ(r.Code, 1) << r.Err;
            // The last line tells the time taken.
            std::vector<std::string> err = Lines(r.Err);
            ASSERT_FALSE(err.empty());
            err.pop_back();
            // The refusal of the checks first, then every run in order.
            const std::vector<std::string> out = Lines(r.Out);
            ASSERT_EQ(out.size(), inputs.size()) << r.Out;
            EXPECT_EQ(out[0], nax::CliMessages::NotConverted("MISSING.WAV"));
            size_t line = 1;
            for (const std::string& input : inputs) {
                if (input == "MISSING.WAV")
                    continue;
                EXPECT_EQ(out[line].rfind(input + " -> ", 0), 0u) << out[line];
                ++line;
            }
            std::map<std::string, std::vector<uint8_t>> files = FilesIn(dir);
            if (firstOut.empty()) {
                firstFiles = files;
                firstOut = r.Out;
                firstErr = err;
                continue;
            }
            EXPECT_EQ(r.Out, firstOut);
            EXPECT_EQ(err, firstErr);
            ASSERT_EQ(files.size(), firstFiles.size());
            for (const auto& [name, bytes] : firstFiles) {
                ASSERT_TRUE(files.count(name)) << name << " missing";
                EXPECT_TRUE(files[name] == bytes) << name << " differs";
            }
        }
    }
}

// An encode that fails (here its fragment outgrows a file-size limit) keeps
// nothing, and the encodes after it name the same fragments at every number
// of threads, though side by side they made theirs before it failed.
TEST_F(JobsTest, AFailedEncodeLeavesTheSameFragmentNamesAtEveryCount)
{
    using wavetest::Fmt;
    using wavetest::Pattern;
    using wavetest::RiffBytes;
    naxtest::WriteFile(Dir + "S1.WAV", RiffBytes({Fmt(2, 44100, 16), {"data", Pattern(1536 * 20, 3)}}));
    naxtest::WriteFile(Dir + "BIG.WAV", RiffBytes({Fmt(2, 44100, 16), {"data", Pattern(1536 * 600, 4)}}));
    naxtest::WriteFile(Dir + "S2.WAV", RiffBytes({Fmt(1, 22050, 8), {"data", Pattern(384 * 30, 5)}}));
    naxtest::WriteFile(Dir + "S3.WAV", RiffBytes({Fmt(2, 11025, 16), {"data", Pattern(384 * 40, 6)}}));
    std::map<std::string, std::vector<uint8_t>> firstFiles;
    std::string firstOut;
    for (const char* jobs : {"1", "2", "7", ""}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const std::string out = Dir + "OUT/";
        fs::remove_all(out);
        const std::string j = *jobs ? std::string("-j ") + jobs + " " : std::string();
        // 600 frames are 252 KB of fragment.
        auto r = Naxconv("-q " + j + "--output-dir OUT S1.WAV BIG.WAV S2.WAV S3.WAV", Dir, 128);
        EXPECT_EQ(r.Code, 1) << r.Err;
        const std::vector<std::string> lines = Lines(r.Out);
        ASSERT_EQ(lines.size(), 4u) << r.Out;
        EXPECT_NE(lines[1].find(nax::CliMessages::NothingWritten), std::string::npos) << lines[1];
        std::map<std::string, std::vector<uint8_t>> files = FilesIn(out);
        // Three tracks with their fragments and level files, nothing of BIG's.
        EXPECT_EQ(files.size(), 9u);
        EXPECT_FALSE(files.count("BIG.TRK"));
        if (firstOut.empty()) {
            firstFiles = files;
            firstOut = r.Out;
            continue;
        }
        EXPECT_EQ(r.Out, firstOut);
        EXPECT_TRUE(files == firstFiles) << "the outputs differ from those of -j 1";
    }
}

// A stop signal in the middle of a batch of decodes and encodes running side
// by side: each running file stops between two frames and keeps what it
// made (a valid file holding the start of its whole conversion), no file
// starts after it, nothing temporary is left, and the exit code is 128 +
// the signal.
TEST_F(JobsTest, StopSignalsStopEveryRunningFileOfABatch)
{
    // 229 frames of the chime, 200 times over; a WAVE file of 12000 frames.
    std::vector<naxtest::TrackEntry> entries(200, naxtest::TrackEntry{"AF000001", "229"});
    naxtest::WriteText(Dir + "LONG.TRK", naxtest::TrackText(entries));
    const int32_t trackFrames = 229 * 200;
    const int32_t waveFrames = 12000;
    naxtest::WriteFile(Dir + "LONG.WAV",
                       wavetest::RiffBytes({wavetest::Fmt(2, 44100, 16), {"data", wavetest::Pattern(waveFrames * 1536, 9)}}));
    auto r = Naxconv("-q -j 1 --mono --bits 8 -o WHOLE.WAV LONG.TRK", Dir);
    ASSERT_EQ(r.Code, 0) << r.Err;
    r = Naxconv("-q -j 1 -o WHOLE.TRK LONG.WAV", Dir);
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::vector<uint8_t> wholeWave = naxtest::ReadFile(Dir + "WHOLE.WAV");
    ASSERT_EQ(wholeWave.size(), 44u + trackFrames * 384u);
    // The fragment a description names.
    auto fragmentOf = [](const std::string& track) {
        std::vector<uint8_t> t = naxtest::ReadFile(track);
        std::smatch m;
        const std::string text(t.begin(), t.end());
        return std::regex_search(text, m, std::regex("\"(AF[0-9]{6})\"")) ? m[1].str() : std::string();
    };
    const std::string wholeFragment = Dir + fragmentOf(Dir + "WHOLE.TRK");
    const std::vector<uint8_t> wholeFrames = naxtest::ReadFile(wholeFragment + ".MPP");
    const std::vector<uint8_t> wholeLevels = naxtest::ReadFile(wholeFragment + ".LVL");
    ASSERT_EQ(wholeFrames.size(), 2u + waveFrames * 420u);

    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string dir = naxtest::MakeTempDir("jobs-stop");
        fs::copy_file(Dir + "AF000001.MPP", dir + "AF000001.MPP");
        const std::vector<std::string> inputs = {"L1.TRK", "W2.WAV", "L3.TRK", "W4.WAV", "L5.TRK", "W6.WAV", "L7.TRK"};
        std::vector<std::string> args = {NAXCONV_PATH, "-q", "-j", "3", "--mono", "--bits", "8"};
        for (const std::string& input : inputs) {
            fs::copy_file(Dir + (input[0] == 'L' ? "LONG.TRK" : "LONG.WAV"), dir + input);
            args.push_back(dir + input);
        }
        const int pid = naxtest::SpawnQuiet(args, Dir + "out.txt");
        ASSERT_GT(pid, 0);
        // Once the first file is well under way.
        std::string growing;
        for (int i = 0; i < 6000 && growing.empty(); ++i) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir, ec))
                if (e.path().filename().string().rfind(".L1.WAV.part", 0) == 0 &&
                    fs::file_size(e.path(), ec) > 100000 && !ec)
                    growing = e.path().string();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_FALSE(growing.empty());
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);

        std::vector<uint8_t> o = naxtest::ReadFile(Dir + "out.txt");
        const std::vector<std::string> out = Lines(std::string(o.begin(), o.end()));
        ASSERT_EQ(out.size(), inputs.size()) << std::string(o.begin(), o.end());
        int stopped = 0;
        for (size_t i = 0; i < inputs.size(); ++i) {
            const bool decoding = inputs[i][0] == 'L';
            const std::string input = dir + inputs[i];
            const std::string output = dir + inputs[i].substr(0, 2) + (decoding ? ".WAV" : ".TRK");
            const std::string& line = out[i];
            SCOPED_TRACE(line);
            if (line == nax::CliMessages::NotConvertedStopped(input)) {
                EXPECT_FALSE(fs::exists(output));
                continue;
            }
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, std::regex(".* (stopped after|decoded|encoded) (\\d+).*")));
            const uint32_t done = static_cast<uint32_t>(std::stoul(m[2]));
            if (m[1] == "stopped after") {
                ++stopped;
                const std::string stoppedLine =
                    nax::CliMessages::StoppedAfter(input, output, done, decoding ? trackFrames : waveFrames);
                if (done == 0) {
                    // Started, but stopped before its first frame: its output is
                    // not kept, the destination is as it was.
                    EXPECT_EQ(line, stoppedLine + nax::CliMessages::NothingWritten);
                    EXPECT_FALSE(fs::exists(output));
                    continue;
                }
                EXPECT_EQ(line, stoppedLine);
            }
            if (decoding) {
                // A valid WAVE file holding the first frames of the whole decode.
                const std::vector<uint8_t> b = naxtest::ReadFile(output);
                ASSERT_EQ(b.size(), 44u + done * 384u);
                EXPECT_EQ(naxtest::U32(b, 4), b.size() - 8);
                EXPECT_EQ(naxtest::U32(b, 40), done * 384u);
                EXPECT_TRUE(std::equal(b.begin() + 44, b.end(), wholeWave.begin() + 44));
            } else {
                // A track of the first frames of the whole encode.
                const std::string stem = fragmentOf(output);
                std::vector<uint8_t> t = naxtest::ReadFile(output);
                EXPECT_EQ(std::string(t.begin(), t.end()), naxtest::WrittenTrackText(stem, done));
                const std::vector<uint8_t> frames = naxtest::ReadFile(dir + stem + ".MPP");
                const std::vector<uint8_t> levels = naxtest::ReadFile(dir + stem + ".LVL");
                ASSERT_EQ(frames.size(), 2u + done * 420u);
                ASSERT_EQ(levels.size(), done * 2u);
                EXPECT_TRUE(std::equal(frames.begin(), frames.end(), wholeFrames.begin()));
                EXPECT_TRUE(std::equal(levels.begin(), levels.end(), wholeLevels.begin()));
            }
        }
        // The first file at least was running; the last one never started.
        EXPECT_GE(stopped, 1);
        EXPECT_EQ(out.back(), nax::CliMessages::NotConvertedStopped(dir + "L7.TRK"));
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
    }
}

// On a terminal one status line shows the files in flight and the whole
// batch; without a terminal there is none.
TEST_F(JobsTest, ATerminalShowsTheFilesInFlight)
{
    if (!naxtest::HaveProgram("script"))
        GTEST_SKIP() << "script (util-linux) is not installed";
    const std::string files = " CHIME.TRK PIECES.TRK TONES.WAV";
    std::string shown;
    ASSERT_EQ(naxtest::Run("cd " + Quote(Dir) + " && script -qec " + Quote(std::string(NAXCONV_PATH) + " -f -j 3" + files) +
                               " /dev/null",
                           &shown),
              0)
        << shown;
    EXPECT_TRUE(std::regex_search(shown, std::regex("\r[1-3] running: [A-Z]+\\.(TRK|WAV) [0-9]+%.* \\| [0-3] of 3 files, "
                                                    "[0-9]+%")))
        << shown;
    auto r = Naxconv("-f -j 3" + files, Dir);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Err.find("running:"), std::string::npos) << r.Err;
}

} // namespace
