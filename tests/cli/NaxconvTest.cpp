// naxconv end to end: the built program on files made here and by sox.
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/FileKind.h"
#include "cli/CliMessages.h"
#include "coding/CodingMessages.h"
#include "engine/EngineMessages.h"
#include "platform/PlatformMessages.h"
#include "track/TrackMessages.h"
#include "wave/WaveMessages.h"
#include "LittleEndian.h"
#include "TestSupport.h"
#include "TrackText.h"


namespace {

using naxtest::Quote;
using naxtest::U32;
using naxtest::Naxconv;
using Result = naxtest::ProgramResult;

// Splits at line feeds, so that tests can compare output line by line. A final line feed adds no
// empty entry, but blank lines inside the text are kept: "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Text without a final line feed still yields its last piece. Setting start one past the
        // end of the text then ends the loop.
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A track of silent 44.1 kHz frames; frame `broken` (counted from 1) has no
// sync word when given.
std::string WriteSilentTrack(const std::string& dir, const std::string& name, int frames, int broken = 0)
{
    // Two bytes precede the first frame, so frame n starts at offset 2 + (n - 1) * 420. Tests that
    // patch a frame or check a fragment's size count on this.
    std::vector<uint8_t> fragment = {0x2C, 0x00};
    for (int i = 1; i <= frames; ++i) {
        std::vector<uint8_t> frame(420, 0);
        // The loop counts from 1, so the default of 0 matches no frame and leaves them all with
        // their sync word. The frame picked as broken stays 420 zero bytes: it keeps its place and
        // length, and the frames after it do not move.
        if (i != broken) {
            frame[0] = 0xFF;
            frame[1] = 0xFF;
            frame[2] = 0xC0;
        }
        fragment.insert(fragment.end(), frame.begin(), frame.end());
    }
    // The fragment's name is fixed. A second call in the same directory would replace the frames
    // of the first track, so a test that needs two tracks must name another fragment itself.
    naxtest::WriteFile(dir + "AF000001.MPP", fragment);
    naxtest::WriteText(dir + name, naxtest::WrittenTrackText("AF000001", frames));
    return dir + name;
}

// ASSERT_EQ may only stand in a function returning void, and on failure it returns from this
// helper alone. The calling test is marked as failed but runs on.
void Sox(const std::string& args)
{
    ASSERT_EQ(naxtest::Run("sox " + args + " 2>&1"), 0) << "sox " << args;
}

// channels, sample count and bits of a WAVE file as sox sees it.
std::string SoxInfo(const std::string& path)
{
    // Each soxi call prints one value on a line of its own, and the lines are joined with blanks
    // in the order of the calls, the rate last: "2 4608 16 44100". If a call fails, && skips those
    // after it and the string comes out short, so the comparison in the test fails.
    std::string out;
    naxtest::Run("soxi -c " + Quote(path) + " && soxi -s " + Quote(path) + " && soxi -b " + Quote(path) +
                     " && soxi -r " + Quote(path),
                 &out);
    std::string joined;
    for (const auto& l : Lines(out))
        joined += (joined.empty() ? "" : " ") + l;
    return joined;
}

// Googletest builds a new fixture object for each TEST_F and runs SetUp before the body, so Dir is
// set anew each time. File names are appended to Dir directly, which relies on its ending in a
// separator.
class NaxconvTest : public ::testing::Test {
protected:
    void SetUp() override { Dir = naxtest::MakeTempDir("cli"); }
    std::string Dir;
};

// The test writes none of the files it names; the arguments alone must lead to exit code 2. Code
// 1, as other tests here show, stands for inputs that were accepted but not fully converted.
TEST_F(NaxconvTest, UsageErrorsExitWith2)
{
    const char* cases[] = {
        "",                          // no file
        "--bits 12 A.TRK",           // not 8 or 16
        "--bits x A.TRK",            //
        "-f -n A.TRK",               // contradicting
        "-o X.WAV A.TRK B.TRK",      // one output for two inputs
        "--info -o X.WAV A.TRK",     // info converts nothing
        "--info --mono A.TRK",       //
        "--frobnicate A.TRK",        // unknown option
    };
    for (const char* args : cases) {
        Result r = Naxconv(args, Dir);
        EXPECT_EQ(r.Code, 2) << args << "\n" << r.Err;
        EXPECT_FALSE(r.Err.empty()) << args;
    }
    Result help = Naxconv("--help", Dir);
    EXPECT_EQ(help.Code, 0);
    EXPECT_NE(help.Out.find("--no-clobber"), std::string::npos);
}

// The expected byte and frame counts are computed from what sox was asked to make, independently
// of the program's own arithmetic.
TEST_F(NaxconvTest, InfoOnWaveFilesMadeBySox)
{
    NAX_REQUIRE_PROGRAM("sox");
    struct Case {
        int channels, rate, bits, samples;
        const char* format;
    };
    const Case cases[] = {
        {2, 44100, 16, 44100, "PCM, 16 bit, stereo, 44100 Hz"},
        {1, 22050, 8, 5000, "PCM, 8 bit, mono, 22050 Hz"},
        {2, 11025, 8, 1000, "PCM, 8 bit, stereo, 11025 Hz"},
        {1, 44100, 16, 383, "PCM, 16 bit, mono, 44100 Hz"},
    };
    for (const Case& c : cases) {
        std::string name = "S" + std::to_string(c.channels) + std::to_string(c.rate) + std::to_string(c.bits) + ".wav";
        Sox("-r " + std::to_string(c.rate) + " -n -c " + std::to_string(c.channels) + " -b " + std::to_string(c.bits) +
            " " + Quote(Dir + name) + " synth " + std::to_string(c.samples) + "s sine 440");
        Result r = Naxconv("--info " + name, Dir);
        EXPECT_EQ(r.Code, 0) << r.Err;
        int bytes = c.samples * c.channels * c.bits / 8;
        // A frame takes 384 samples, which is 1536 bytes as 16 bit stereo at 44100 Hz. Each
        // halving of rate, channels or bits halves the bytes needed: 22050 Hz mono 8 bit gives
        // 1536 / 2 / 2 / 2 = 192. The division below drops an incomplete frame, so 5000 bytes
        // count as 26 frames, and 383 mono 16 bit samples, 766 bytes against 768, as none.
        int perFrame = 1536 / (44100 / c.rate) / (2 / c.channels) / (16 / c.bits);
        EXPECT_NE(r.Out.find(std::string("  format      ") + c.format + "\n"), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find("  data        " + std::to_string(bytes) + " bytes\n"), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find("  NAX frames  " + std::to_string(bytes / perFrame) + "\n"), std::string::npos) << r.Out;
    }
    // 44100 samples at 44100 Hz last one second.
    Result r = Naxconv("--info S24410016.wav", Dir);
    EXPECT_NE(r.Out.find("  duration    0:01.000\n"), std::string::npos) << r.Out;
}

TEST_F(NaxconvTest, InfoOnATrack)
{
    // The fragment has room for five frames but holds only zeros, without a sync word. The --info
    // run must still succeed on it, so this test needs no decodable frames.
    std::vector<uint8_t> fragment(2 + 420 * 5, 0);
    naxtest::WriteFile(Dir + "AF000007.MPP", fragment);
    // Two entries from the same fragment and a silence entry between them.
    naxtest::WriteText(Dir + "SONG.TRK",
                       naxtest::TrackText({{"AF000007", "3", "2"}, {"", "115"}, {"AF000007", "2"}}, "44", "", "120"));
    Result r = Naxconv("--info SONG.TRK", Dir);
    ASSERT_EQ(r.Code, 0) << r.Err;
    std::vector<std::string> lines = Lines(r.Out);
    // Fatal on purpose: the checks below index up to lines[9]. lines[4] is not compared.
    ASSERT_EQ(lines.size(), 10u) << r.Out;
    EXPECT_EQ(lines[0], "SONG.TRK");
    EXPECT_EQ(lines[1], "  type        NAX track");
    EXPECT_EQ(lines[2], "  rate        44.1 kHz (420-byte frames)");
    EXPECT_EQ(lines[3], "  entries     3");
    EXPECT_TRUE(std::regex_match(lines[5], std::regex(R"(\s+1\s+AF000007\s+3\s+2)"))) << lines[5];
    EXPECT_TRUE(std::regex_match(lines[6], std::regex(R"(\s+2\s+Silence\s+115\s+0)"))) << lines[6];
    // The last entry was written without a third value and is listed with 0. The total in the next
    // line is the sum of the entries, 3 + 115 + 2 = 120. As 46080 samples they last 1.0449 s,
    // shown rounded to 1.045.
    EXPECT_TRUE(std::regex_match(lines[7], std::regex(R"(\s+3\s+AF000007\s+2\s+0)"))) << lines[7];
    EXPECT_EQ(lines[8], "  frames      120");
    // 120 frames of 384 samples at 44100 Hz.
    EXPECT_EQ(lines[9], "  duration    0:01.045");
}

TEST_F(NaxconvTest, InfoOnBadInputShowsTheSystemsMessages)
{
    naxtest::WriteText(Dir + "TEXT.TRK", "not a track");
    naxtest::WriteText(Dir + "TEXT.WAV", "not a wave file");
    naxtest::WriteText(Dir + "NOTES.TXT", "x");
    // The track text itself is well formed, so the failure comes from the absent AF000009.MPP and
    // not from parsing.
    naxtest::WriteText(Dir + "GONE.TRK", naxtest::WrittenTrackText("AF000009", 4)); // fragment missing
    struct Case {
        const char* file;
        std::string message;
    };
    const Case cases[] = {
        {"TEXT.TRK", nax::TrackMessages::NotAValidTrack},
        {"TEXT.WAV", nax::FormatMessage(nax::WaveMessages::NotAWaveFile, "TEXT.WAV")},
        {"MISSING.WAV", nax::FormatMessage(nax::PlatformMessages::CannotOpenFile, "MISSING.WAV")},
        // Any other name may be a sound file to convert.
        {"NOTES.TXT", "Error: NOTES.TXT is no sound file this program reads ("},
        {"GONE.TRK", "Error: Missing or cannot open data file: "},
    };
    for (const Case& c : cases) {
        Result r = Naxconv(std::string("--info ") + c.file, Dir);
        EXPECT_NE(r.Code, 0) << c.file;
        // A search instead of a comparison, since some of the expected texts are only the
        // beginning of a message. Standard output has to stay empty, so that no half-finished
        // listing precedes the error.
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << c.file << ": " << r.Err;
        EXPECT_EQ(r.Out, "") << c.file;
    }
}

TEST_F(NaxconvTest, DecodesATrackBesideItAndEncodesAWaveFile)
{
    NAX_REQUIRE_PROGRAM("sox");
    WriteSilentTrack(Dir, "SONG.TRK", 12);
    Result r = Naxconv("SONG.TRK", Dir);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, nax::CliMessages::Converted("SONG.TRK", "SONG.WAV", true, 12) + "\n");
    // 12 frames of 384 samples make 4608. Without format options the output is 16 bit stereo.
    EXPECT_EQ(SoxInfo(Dir + "SONG.WAV"), "2 4608 16 44100");

    // Lower-case extensions and another format.
    std::filesystem::rename(Dir + "SONG.TRK", Dir + "song.trk");
    r = Naxconv("--bits 8 --mono -o small.wav song.trk", Dir);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, nax::CliMessages::Converted("song.trk", "small.wav", true, 12) + "\n");
    EXPECT_EQ(SoxInfo(Dir + "small.wav"), "1 4608 8 44100");

    // A WAVE file made by sox becomes a track and comes back.
    Sox("-r 22050 -n -c 1 -b 16 " + Quote(Dir + "tone.wav") + " synth 1 sine 1000 gain -6");
    r = Naxconv("--adaptive tone.wav", Dir);
    EXPECT_EQ(r.Code, 0) << r.Err;
    // 22050 samples of 2 bytes, 384 bytes per frame.
    EXPECT_EQ(r.Out, nax::CliMessages::Converted("tone.wav", "tone.TRK", false, 114) + "\n");
    ASSERT_TRUE(std::filesystem::exists(Dir + "tone.TRK"));
    // The 44100 bytes of tone.wav hold 114 whole frames of 384 bytes; the rest is not encoded. The
    // fragment is number 2 because AF000001.MPP of the silent track already lies in the directory.
    EXPECT_EQ(std::filesystem::file_size(Dir + "AF000002.MPP"), 2u + 114 * 420);
    r = Naxconv("--info tone.TRK", Dir);
    EXPECT_NE(r.Out.find("  frames      114\n"), std::string::npos) << r.Out;
    r = Naxconv("-o back.wav tone.TRK", Dir);
    EXPECT_EQ(r.Code, 0) << r.Err;
    // The mono 22050 Hz input comes back as stereo at 44100 Hz: 114 * 384 = 43776 samples.
    EXPECT_EQ(SoxInfo(Dir + "back.wav"), "2 43776 16 44100");
    // An output name for a new track always gets the extension ".TRK".
    r = Naxconv("-o again.trk tone.wav", Dir);
    EXPECT_EQ(r.Out, nax::CliMessages::Converted("tone.wav", "again.TRK", false, 114) + "\n");
    EXPECT_TRUE(std::filesystem::exists(Dir + "again.TRK"));
    // Still a 1 kHz tone at about -6 dBFS.
    std::string stat;
    // The stat effect of sox prints to standard error, hence the redirection. Trimming to half a
    // second from 0.1 s on keeps the start and end of the coded tone out of the measurement.
    naxtest::Run("sox " + Quote(Dir + "back.wav") + " -n trim 0.1 0.5 stat 2>&1", &stat);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(stat, m, std::regex(R"(RMS\s+amplitude:\s+([0-9.]+))"))) << stat;
    // A sine with peak 0.5, which is about -6 dB, has an RMS of 0.5 / sqrt(2), about 0.354. The
    // tolerance leaves room for coding loss.
    EXPECT_NEAR(std::stod(m[1]), 0.5 / std::sqrt(2.0), 0.02);
}

TEST_F(NaxconvTest, ExistingOutputsAreNotOverwrittenWithoutATerminal)
{
    WriteSilentTrack(Dir, "SONG.TRK", 3);
    // These 8 bytes are the marker: as long as SONG.WAV has size 8, nothing has written to it.
    naxtest::WriteText(Dir + "SONG.WAV", "precious");

    Result r = Naxconv("SONG.TRK", Dir);
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("SONG.WAV exists: not overwritten, there is no terminal to ask"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out, nax::CliMessages::NotConverted("SONG.TRK") + "\n");
    EXPECT_EQ(std::filesystem::file_size(Dir + "SONG.WAV"), 8u);

    // -n skips what is done: no failure.
    r = Naxconv("-n SONG.TRK", Dir);
    EXPECT_EQ(r.Code, 0);
    EXPECT_NE(r.Err.find("not overwritten (--no-clobber)"), std::string::npos) << r.Err;
    EXPECT_EQ(std::filesystem::file_size(Dir + "SONG.WAV"), 8u);

    r = Naxconv("-f SONG.TRK", Dir);
    EXPECT_EQ(r.Code, 0) << r.Err;
    // A 44-byte header and three frames of 1536 bytes, 4652 bytes in all, show that the marker
    // file was replaced.
    EXPECT_EQ(std::filesystem::file_size(Dir + "SONG.WAV"), 44u + 3 * 1536);

    // The output never replaces the input.
    r = Naxconv("-f -o SONG.TRK SONG.TRK", Dir);
    EXPECT_EQ(r.Code, 2);
    EXPECT_GT(std::filesystem::file_size(Dir + "SONG.TRK"), 80u);
}

// The script program runs naxconv on a pseudo terminal, so the question is asked although the test
// itself has no terminal. The three runs cover cancel, replace and another name.
TEST_F(NaxconvTest, OnATerminalTheOverwriteQuestionIsAsked)
{
    NAX_REQUIRE_PROGRAM("script");
    WriteSilentTrack(Dir, "SONG.TRK", 3);
    auto onTerminal = [&](const std::string& answers, const std::string& args) {
        // Written again before each run, because a "y" replaces the file and the next run would
        // otherwise not start from the 8-byte marker.
        naxtest::WriteText(Dir + "SONG.WAV", "precious");
        std::string out;
        // The answers are printf's format string, so they must not contain a percent sign. With
        // -e, script passes on the exit code of naxconv, and as the last command of the pipe it
        // determines the code returned here.
        std::string command = "cd " + Quote(Dir) + " && printf " + Quote(answers) + " | script -qec " +
                              Quote(std::string(NAXCONV_PATH) + " " + args) + " /dev/null";
        int code = naxtest::Run(command, &out);
        return std::make_pair(code, out);
    };
    auto [code, out] = onTerminal("c\n", "SONG.TRK");
    EXPECT_EQ(code, 1) << out;
    const std::string question = std::string(nax::PlatformMessages::ConfirmCaption) + ": " +
                                 nax::FormatMessage(nax::PlatformMessages::OverwriteQuestion, "SONG.WAV") +
                                 nax::CliMessages::AnswerYesNoCancel;
    // The terminal mixes standard output, standard error and echoed input into one text, so the
    // question is searched for within it.
    EXPECT_NE(out.find(question), std::string::npos) << out;
    EXPECT_EQ(std::filesystem::file_size(Dir + "SONG.WAV"), 8u);

    std::tie(code, out) = onTerminal("y\n", "-q SONG.TRK");
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(std::filesystem::file_size(Dir + "SONG.WAV"), 44u + 3 * 1536);

    // "n" leads to the prompt for a new name, answered by the second line. The typed "OTHER.wav"
    // is created as OTHER.WAV, whereas a name given with -o, such as small.wav in an earlier test,
    // keeps its case.
    std::tie(code, out) = onTerminal("n\nOTHER.wav\n", "-q SONG.TRK");
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(std::filesystem::file_size(Dir + "SONG.WAV"), 8u);
    EXPECT_EQ(std::filesystem::file_size(Dir + "OTHER.WAV"), 44u + 3 * 1536);
}

TEST_F(NaxconvTest, ABatchConvertsWhatItCanAndReportsTheRest)
{
    NAX_REQUIRE_PROGRAM("sox");
    WriteSilentTrack(Dir, "A.TRK", 4);
    // 3072 stereo samples of 16 bits are 12288 bytes, exactly 8 frames.
    Sox("-r 44100 -n -c 2 -b 16 " + Quote(Dir + "B.WAV") + " synth 3072s sine 300");
    naxtest::WriteText(Dir + "C.TXT", "x");
    naxtest::WriteText(Dir + "D.TRK", "not a track");
    // A format tag neither the WAVE reader nor libsndfile knows.
    std::vector<uint8_t> e = naxtest::ReadFile(Dir + "B.WAV");
    // Bytes 20 and 21 are the format tag when the "fmt " chunk comes first in the file. It is
    // little-endian, so these two bytes read as 0x1234. The remainder of E.WAV stays a copy of
    // B.WAV.
    e[20] = 0x34;
    e[21] = 0x12;
    naxtest::WriteFile(Dir + "E.WAV", e);
    Result r = Naxconv("A.TRK B.WAV C.TXT D.TRK E.WAV", Dir);
    // One failed input is enough for code 1, even though two others are converted.
    EXPECT_EQ(r.Code, 1);
    std::vector<std::string> lines = Lines(r.Out);
    // The checks come first, the conversions after them.
    EXPECT_EQ(lines, (std::vector<std::string>{nax::CliMessages::NotConverted("C.TXT"),
                                               nax::CliMessages::NotConverted("D.TRK"),
                                               nax::CliMessages::NotConverted("E.WAV"),
                                               nax::CliMessages::Converted("A.TRK", "A.WAV", true, 4),
                                               nax::CliMessages::Converted("B.WAV", "B.TRK", false, 8)}));
    EXPECT_NE(r.Err.find("Error: " + nax::FormatMessage(nax::EngineMessages::InvalidTrack, "D.TRK")), std::string::npos) << r.Err;
    // Any name that is not a track is an input to encode.
    EXPECT_NE(r.Err.find("Error: C.TXT is no sound file this program reads"), std::string::npos) << r.Err;
    // The WAVE reader refuses the file when it is selected, in its own words.
    EXPECT_NE(r.Err.find(nax::CliMessages::ErrorAbout("E.WAV", nax::WaveMessages::UnknownFormat) + "\n"), std::string::npos)
        << r.Err;

    // Everything converted: 0.
    r = Naxconv("-f A.TRK B.WAV", Dir);
    EXPECT_EQ(r.Code, 0) << r.Err;
}

TEST_F(NaxconvTest, ATrackBrokenOffBeforeItsEndCountsAsFailed)
{
    WriteSilentTrack(Dir, "SONG.TRK", 5, 3);
    Result r = Naxconv("SONG.TRK", Dir);
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("SONG.TRK: frame 3 is not a valid frame; the track has 5 frames"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out, nax::CliMessages::BrokenOffAt("SONG.TRK", "SONG.WAV", 3, 5) + "\n");
    std::vector<uint8_t> b = naxtest::ReadFile(Dir + "SONG.WAV");
    // Only frames 1 and 2 precede the damage, so 2 * 1536 bytes of samples follow the header. The
    // check is fatal because the next line reads inside the header.
    ASSERT_EQ(b.size(), 44u + 2 * 1536);
    // The RIFF size at offset 4 counts everything after itself, here 3116 - 8 = 3108. It must
    // match the shortened file, not the five frames that were planned.
    EXPECT_EQ(U32(b, 4), b.size() - 8);
}

// A jointly coded frame is one fault: the system's message, once, with the
// file it is about, and no line of the tool's own about the same frame.
TEST_F(NaxconvTest, AJointlyCodedFrameIsReportedOnce)
{
    WriteSilentTrack(Dir, "SONG.TRK", 5);
    std::vector<uint8_t> fragment = naxtest::ReadFile(Dir + "AF000001.MPP");
    // Skips the two leading bytes and two whole frames to reach the fourth byte of frame 3, offset
    // 845. The mode is in the top two bits, so 0x40 is mode 1. The sync word stays intact, which
    // separates this case from the broken frame in the test before.
    fragment[2 + 2 * 420 + 3] = 0x40; // frame 3: mode 1, joint stereo
    naxtest::WriteFile(Dir + "AF000001.MPP", fragment);
    Result r = Naxconv("SONG.TRK", Dir);
    EXPECT_EQ(r.Code, 1);
    // The whole of standard error is compared, so a second message about the same frame would fail
    // here.
    EXPECT_EQ(r.Err, std::string("Error: SONG.TRK: ") + nax::CodingMessages::JointStereo + "\n");
    EXPECT_EQ(r.Out, nax::CliMessages::BrokenOffAt("SONG.TRK", "SONG.WAV", 3, 5) + "\n");
    EXPECT_EQ(naxtest::ReadFile(Dir + "SONG.WAV").size(), 44u + 2 * 1536);
}

// The track must be long enough that the run is still going when the signal arrives. Silence
// entries give that length without a large fragment on disk.
TEST_F(NaxconvTest, CtrlCStopsBetweenFramesAndLeavesAValidFile)
{
    // One stored frame and a long run of silence: 200001 frames.
    std::vector<uint8_t> fragment = {0x2C, 0x00, 0xFF, 0xFF, 0xC0, 0x00};
    fragment.resize(2 + 420, 0);
    naxtest::WriteFile(Dir + "AF000001.MPP", fragment);
    naxtest::WriteText(Dir + "LONG.TRK", naxtest::TrackText({{"AF000001", "1"}, {"", "200000"}}, "44", "", "200001"));
    std::string wave = Dir + "LONG.WAV";
    std::string out = Dir + "out.txt";
    // 8 bit mono makes a frame 384 bytes, the unit of all size checks below. The track is given
    // with its full path, so LONG.WAV is created in Dir.
    std::vector<std::string> args = {NAXCONV_PATH, "--bits", "8", "--mono", Dir + "LONG.TRK"};
    const pid_t pid = naxtest::SpawnQuiet(args, out);
    ASSERT_GT(pid, 0);

    // The output is written under a hidden name of its own beside LONG.WAV.
    std::string written;
    // Looks for the hidden file every 10 ms, up to 6000 times, so for about a minute at least
    // before giving up. The comparison with rfind at position 0 tests for a prefix, since the name
    // may go on after ".part".
    for (int i = 0; i < 6000 && written.empty(); ++i) {
        for (const auto& e : std::filesystem::directory_iterator(Dir))
            if (e.path().filename().string().rfind(".LONG.WAV.part", 0) == 0)
                written = e.path().string();
        if (written.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(written.empty());
    // Once the run is under way, Ctrl+C: the program ends by itself, exit
    // 128 + SIGINT, with its output moved into place.
    ASSERT_EQ(naxtest::InterruptWhenFileGrows(pid, written, 100000, 60), 130);
    EXPECT_FALSE(std::filesystem::exists(written));

    std::vector<uint8_t> o = naxtest::ReadFile(out);
    std::string text(o.begin(), o.end());
    std::smatch m;
    // regex_match has to cover the whole text and "." does not match a line feed, so this must be
    // the one line printed. The leading ".*" takes in the directory of the full paths.
    ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(.*LONG\.TRK -> .*LONG\.WAV: stopped after (\d+) of 200001 frames\n)")))
        << text;
    uint32_t frames = static_cast<uint32_t>(std::stoul(m[1]));
    EXPECT_LT(frames, 200001u);
    std::vector<uint8_t> b = naxtest::ReadFile(wave);
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(U32(b, 4), b.size() - 8);
    // The data size at offset 40, the RIFF size and the file's length must all agree with the
    // frame count the program reported. That shows that the header was completed after the stop
    // and that no partial frame was left at the end.
    EXPECT_EQ(U32(b, 40), frames * 384);
    EXPECT_EQ(b.size(), 44u + frames * 384);
}

} // namespace
