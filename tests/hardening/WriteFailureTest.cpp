// Write failures: decoding onto a full file system and encoding onto one.
// The file system fills up through a file-size limit (RLIMIT_FSIZE with
// SIGXFSZ ignored, so a write past it fails as on a full disk) in a child
// process, or through /dev/full. The run must end with a clear error in
// stStop, the files written so far must be complete and hold exactly the
// start of what a whole run writes, and the input must be untouched.
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <system_error>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "HardeningSupport.h"
#include "cli/CliMessages.h"
#include "track/TrackMessages.h"
#include "wave/WaveMessages.h"

namespace fs = std::filesystem;
using namespace hardening;

namespace {

// Runs body in a child process whose files may not grow beyond limit bytes;
// returns the text the body returned.
std::string WithFileSizeLimit(rlim_t limit, const std::function<std::string()>& body)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe";
        return "";
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit rl{limit, limit};
        std::string report = ::setrlimit(RLIMIT_FSIZE, &rl) == 0 ? body() : "setrlimit failed";
        ssize_t written = ::write(pipeFds[1], report.data(), report.size());
        ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 3);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
        report.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child crashed or failed: " << status;
    return report;
}

// What a run inside the child left behind, as one text.
std::string Report(RecordingConverter& c, const std::string& error)
{
    std::string r = "error=" + error + "\nerrno=" + std::to_string(c.Errno) + "\nstate=" + c.Conv.GetStateAsStr() +
                    "\nframes=" + std::to_string(c.Frames);
    for (const std::string& m : c.UI.Texts())
        r += "\nbox=" + m;
    return r;
}

// One field of a report ("" when absent).
std::string Field(const std::string& report, const std::string& name)
{
    size_t at = ("\n" + report).find("\n" + name + "=");
    if (at == std::string::npos)
        return "";
    size_t start = at + name.size() + 1;
    return report.substr(start, report.find('\n', start) - start);
}

class WriteFailure : public ::testing::Test {
protected:
    void SetUp() override
    {
        In = naxtest::MakeTempDir("full-in");
        Out = naxtest::MakeTempDir("full-out");
    }
    std::string In;
    std::string Out;
};

TEST_F(WriteFailure, DecodingOntoAFullFileSystem)
{
    std::string track = EncodeToneTrack(In, "SONG.TRK", 40);
    Snapshot inputs = TakeSnapshot(In);
    RecordingConverter whole;
    ASSERT_EQ(DecodeWith(whole, track, Out + "WHOLE.WAV"), "");
    std::vector<uint8_t> all = WaveData(Out + "WHOLE.WAV");
    ASSERT_EQ(all.size(), 40u * 1536);

    // 30000 bytes: the limit falls inside a frame, the run is at frame 20 then.
    // On one thread and on several.
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        fs::remove(Out + "SONG.WAV");
        std::string report = WithFileSizeLimit(30000, [&] {
            RecordingConverter c;
            c.Conv.Workers = workers;
            int fds = OpenFileDescriptors();
            std::string error = DecodeWith(c, track, Out + "SONG.WAV");
            return Report(c, error) + "\nleft open=" + std::to_string(OpenFileDescriptors() - fds);
        });
        EXPECT_EQ(Field(report, "error"), nax::WaveMessages::CannotSave) << report;
        // The system's reason goes with it, for the user to read.
        EXPECT_EQ(Field(report, "errno"), std::to_string(EFBIG)) << report;
        EXPECT_EQ(Field(report, "state"), "Stop") << report;
        EXPECT_EQ(Field(report, "left open"), "0") << report;
        std::vector<uint8_t> data = WaveData(Out + "SONG.WAV");
        EXPECT_EQ(fs::file_size(Out + "SONG.WAV"), 30000u);
        EXPECT_EQ(data.size() % 4, 0u) << "a sample pair cut in two";
        ASSERT_LE(data.size(), all.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), all.begin())) << "the samples written are not the run's first";
    }
    EXPECT_TRUE(Changes(inputs, TakeSnapshot(In)).empty());
}

TEST_F(WriteFailure, EncodingOntoAFullFileSystem)
{
    // Both allocation modes, on one thread and on several.
    const std::pair<nax::TEncoderMode, int> cases[] = {
        {nax::emFixed, 1}, {nax::emAdaptive, 1}, {nax::emFixed, 4}, {nax::emAdaptive, 4}};
    for (const auto& [mode, workers] : cases) {
        SCOPED_TRACE(std::string(mode == nax::emFixed ? "fixed, " : "adaptive, ") + std::to_string(workers) +
                     " workers");
        std::string wave = WriteToneWave(In + "TAKE.WAV", 2, 44100, 16, 120);
        Snapshot inputs = TakeSnapshot(In);
        std::string wholeDir = naxtest::MakeTempDir("full-whole");
        RecordingConverter whole;
        ASSERT_EQ(EncodeWith(whole, wave, wholeDir + "TAKE.TRK", mode), "");
        std::vector<uint8_t> all = FragmentFrames(wholeDir);
        ASSERT_EQ(all.size(), 120u * 420);

        fs::remove_all(Out);
        fs::create_directories(Out);
        // 30000 bytes hold the tag and 71 frames and a piece of the 72nd.
        std::string report = WithFileSizeLimit(30000, [&] {
            RecordingConverter c;
            c.Conv.Workers = workers;
            int fds = OpenFileDescriptors();
            std::string error = EncodeWith(c, wave, Out + "TAKE.TRK", mode);
            return Report(c, error) + "\nleft open=" + std::to_string(OpenFileDescriptors() - fds);
        });
        EXPECT_EQ(Field(report, "error"), nax::FormatMessage(nax::TrackMessages::CannotWriteFile, Out + "AF000001.MPP"))
            << report;
        EXPECT_EQ(Field(report, "errno"), std::to_string(EFBIG)) << report;
        EXPECT_EQ(Field(report, "state"), "Stop") << report;
        // The frames go to the disk in batches: the run hears of the full
        // disk at a later frame or when the track is completed.
        EXPECT_GE(std::stoi("0" + Field(report, "frames")), 71) << report;
        EXPECT_EQ(Field(report, "left open"), "0") << report;
        EXPECT_EQ(CheckWrittenTrack(Out + "TAKE.TRK"), 71);
        std::vector<uint8_t> frames = FragmentFrames(Out);
        frames.resize(71 * 420);
        EXPECT_TRUE(std::equal(frames.begin(), frames.end(), all.begin())) << "the frames written are not the run's first";
        EXPECT_TRUE(Changes(inputs, TakeSnapshot(In)).empty());
    }
}

// The same through naxconv: a clear message on stderr with the system's
// reason (past the file size limit, EFBIG, where a full disk says ENOSPC),
// exit status 1, and the destination as it was: a failed run leaves
// nothing behind.
TEST_F(WriteFailure, NaxconvReportsAFullFileSystem)
{
    const std::string TooLarge = std::generic_category().message(EFBIG);
    std::string track = EncodeToneTrack(In, "SONG.TRK", 60);
    WriteToneWave(In + "TAKE.WAV", 1, 22050, 8, 400);
    Snapshot inputs = TakeSnapshot(In);

    naxtest::ProgramResult r = naxtest::Naxconv("-q -o " + naxtest::Quote(Out + "SONG.WAV") + " SONG.TRK", In, 64);
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find(nax::CliMessages::ErrorAbout("SONG.TRK", nax::WaveMessages::CannotSave) + ": " +
                         TooLarge + "\n"),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(r.Out.rfind(nax::CliMessages::Failed("SONG.TRK", Out + "SONG.WAV") + " at frame ", 0), 0u) << r.Out;
    EXPECT_TRUE(TakeSnapshot(Out).empty());

    r = naxtest::Naxconv("-q -o " + naxtest::Quote(Out + "TAKE.TRK") + " TAKE.WAV", In, 64);
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find(nax::CliMessages::ErrorAbout(
                  "TAKE.WAV", nax::FormatMessage(nax::TrackMessages::CannotWriteFile, Out + "AF000001.MPP")) +
                  ": " + TooLarge + "\n"),
              std::string::npos)
        << r.Err;
    EXPECT_TRUE(TakeSnapshot(Out).empty());

    // A device as the output is never written to: not a WAVE name.
    r = naxtest::Naxconv("-q -f -o /dev/full SONG.TRK", In);
    EXPECT_EQ(r.Code, 2);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_TRUE(Changes(inputs, TakeSnapshot(In)).empty());
}

// The last bytes of a run are written when the output is completed: a WAVE
// file whose buffered samples cannot be flushed at its close may not count
// as converted, and leaves nothing.
TEST_F(WriteFailure, AFailureWhenTheOutputIsCompletedIsReported)
{
    // 12 frames (18432 bytes) fit the WAVE writer's buffer, so nothing
    // reaches the file before its close; the file may grow to 8 KiB.
    EncodeToneTrack(In, "SONG.TRK", 12);
    naxtest::ProgramResult r = naxtest::Naxconv("-q -o " + naxtest::Quote(Out + "SONG.WAV") + " SONG.TRK", In, 8);
    EXPECT_EQ(r.Code, 1) << r.Out << r.Err;
    EXPECT_NE(r.Err.find(std::string(nax::WaveMessages::CannotSave) + ": " + std::generic_category().message(EFBIG)),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(r.Out.find("decoded 12 frames"), std::string::npos) << r.Out;
    EXPECT_TRUE(TakeSnapshot(Out).empty());

    // An output name that is a link is replaced by the new track, never
    // written through.
    WriteToneWave(In + "TAKE.WAV", 2, 44100, 16, 5);
    fs::create_symlink("/dev/full", Out + "TAKE.TRK");
    r = naxtest::Naxconv("-q -f -o " + naxtest::Quote(Out + "TAKE.TRK") + " TAKE.WAV", In);
    EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
    EXPECT_FALSE(fs::is_symlink(Out + "TAKE.TRK"));
    EXPECT_EQ(CheckWrittenTrack(Out + "TAKE.TRK"), 5);
}

// The converter itself on /dev/full: the run ends in stStop with the WAVE
// writer's error, nothing is left open, and the next run works.
TEST_F(WriteFailure, DecodingToDevFull)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    std::string track = EncodeToneTrack(In, "SONG.TRK", 30);
    RecordingConverter c;
    c.Conv.BatchActive = true; // /dev/full exists: no overwrite question
    int fds = OpenFileDescriptors();
    EXPECT_EQ(DecodeWith(c, track, "/dev/full"), nax::WaveMessages::CannotSave);
    EXPECT_EQ(c.Errno, ENOSPC);
    EXPECT_EQ(OpenFileDescriptors(), fds);
    EXPECT_EQ(c.Conv.State(), nax::stStop);
    EXPECT_TRUE(c.Started);
    EXPECT_EQ(DecodeWith(c, track, Out + "SONG.WAV"), "");
    EXPECT_EQ(WaveData(Out + "SONG.WAV").size(), 30u * 1536);
}

} // namespace
