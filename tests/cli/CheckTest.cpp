// naxconv --check as a process on a small tree of sound and damaged tracks
// made from the shipped sample: the lines, the JSON, the exit codes, and
// that the tree is left exactly as it was.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "TrackText.h"
#include "engine/EngineMessages.h"
#include "track/TrackMessages.h"

namespace {

using naxtest::Quote;

using naxtest::Naxconv;
using Result = naxtest::ProgramResult;

// Every file below dir with its size and contents' hash, and its time of
// last change.
std::string Listing(const std::string& dir)
{
    std::string out;
    // Folders are listed as well as files, so a file created, renamed or deleted shows in its
    // folder's time of last change even if the file's own line is unchanged. Both halves are
    // sorted because find promises no order, and two listings are compared as plain strings. xargs
    // splits names at blanks, which works because no path in the tree contains one.
    naxtest::Run("cd " + Quote(dir) + " && find . -printf '%p %s %T@\\n' | sort && find . -type f | sort | "
                 "xargs sha256sum",
                 &out);
    return out;
}

// Each test gets a fresh tree in which every kind of damage has a folder of its own. The expected
// lines in the tests follow from the frame counts and offsets chosen here.
class CheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Root = naxtest::MakeTempDir("check");
        Tree = Root + "tree/";
        Sample = naxtest::ReadFile(naxtest::SourceDir() + "data/sample/AF000001.MPP");
        // The sample is a 2-byte header and 229 frames of 420 bytes, 96182 bytes in all. The
        // offsets below rely on this, and a fatal failure in SetUp keeps the test body from
        // running.
        ASSERT_EQ(Sample.size(), 2u + 420u * SampleFrames);
        // One entry spans the whole sample. At 384 samples a frame and 44100 Hz, 229 frames last
        // 1.994 seconds, the time the tests expect.
        const std::string chime = naxtest::TrackText({{"AF000001", std::to_string(SampleFrames)}});

        Put("sound/CHIME.TRK", chime, Sample);
        // Two ranges of one fragment around a silence entry.
        Put("sound/mixed/MIXED.TRK",
            naxtest::TrackText({{"AF000001", "10", "5"}, {"", "20"}, {"AF000001", "5"}}), Sample);

        std::vector<uint8_t> damaged = Sample;
        // Byte 42002 begins the frame with index 100, which is reported as 101 because frames
        // count from 1.
        damaged[2 + 420 * 100] = 0x00; // frame 101 loses its sync word
        Put("damaged/BAD.TRK", chime, damaged);

        // Put writes no AF000007.MPP, so the second entry has nothing to refer to. Its 300 frames
        // follow the first entry's 10, hence frames 11-310 of the track.
        Put("missing/GONE.TRK", naxtest::TrackText({{"AF000001", "10"}, {"AF000007", "300"}}), Sample);

        // 200 whole frames remain and 100 bytes of the next one. The partial frame counts as
        // missing, so the gap begins at 201.
        std::vector<uint8_t> cut(Sample.begin(), Sample.begin() + 2 + 420 * 200 + 100);
        Put("short/CUT.TRK", chime, cut);

        // 48 kHz: 384-byte frames; in the second track frame 4 is a 44.1 kHz
        // frame, which would put the frames after it out of step.
        std::vector<uint8_t> rate48 = {0x2C, 0x00};
        for (int f = 0; f < 10; ++f) {
            std::vector<uint8_t> frame(384, 0);
            frame[0] = frame[1] = 0xFF;
            frame[2] = 0xC4;
            rate48.insert(rate48.end(), frame.begin(), frame.end());
        }
        const std::string text48 = naxtest::TrackText({{"AF000001", "10"}}, "48");
        Put("rate48/T48.TRK", text48, rate48);
        // Byte 1156 is the third byte of the fourth frame. The change comes after T48.TRK was
        // written, so that track stays sound. The frame still fills 384 bytes, and the checker
        // must report frame 4 alone and find the six after it in step.
        rate48[2 + 384 * 3 + 2] = 0xC0;
        Put("rate48/odd/ODD.TRK", text48, rate48);

        // Its first Fragment object is a silence entry: not a track a
        // decode run accepts.
        Put("silence/ONLY.TRK", naxtest::TrackText({{"", "100"}}), {});
    }

    // The fragment always gets the same name beside its track, so two tracks put in one folder
    // would share the fragment written last.
    void Put(const std::string& track, const std::string& text, const std::vector<uint8_t>& fragment)
    {
        const std::string path = Tree + track;
        // The slash is kept, so a file name can be appended directly.
        const std::string dir = path.substr(0, path.rfind('/') + 1);
        ASSERT_EQ(naxtest::Run("mkdir -p " + Quote(dir)), 0);
        naxtest::WriteText(path, text);
        // An empty fragment means that no fragment file is written, as for the silence track.
        if (!fragment.empty())
            naxtest::WriteFile(dir + "AF000001.MPP", fragment);
    }

    // Must match the shipped sample, as SetUp asserts.
    static constexpr int SampleFrames = 229;
    // Output that must not disturb the listing goes here, beside the tree.
    std::string Root;
    std::string Tree;
    std::vector<uint8_t> Sample;
};

TEST_F(CheckTest, LinesAndExitCodesForEachKindOfTrack)
{
    struct Case {
        std::string args;
        int code;
        std::vector<std::string> lines; // stdout, exactly
        // An empty string matches any stderr.
        std::string summary;            // part of stderr
    };
    // Paths are relative to the tree, and output repeats them as given, including a leading "./".
    // MIXED.TRK adds up to 10 + 20 + 5 = 35 frames, silence included.
    const std::vector<Case> cases = {
        {"--check sound/CHIME.TRK", 0, {"sound/CHIME.TRK: ok, 229 frames, 0:01.994"}, "1 track checked: 1 sound, 0 damaged"},
        {"--check sound",
         0,
         {"sound/CHIME.TRK: ok, 229 frames, 0:01.994"},
         "1 track checked"},
        {"--check -r sound",
         0,
         {"sound/CHIME.TRK: ok, 229 frames, 0:01.994",
          "sound/mixed/MIXED.TRK: ok, 35 frames (20 silent in 1 entry), 0:00.305"},
         "2 tracks checked: 2 sound, 0 damaged"},
        {"--check damaged/BAD.TRK", 1, {"damaged/BAD.TRK: damaged: frame 101 is not a valid frame"}, "1 damaged"},
        {"--check missing/GONE.TRK",
         1,
         {"missing/GONE.TRK: damaged: entry 2: fragment AF000007.MPP missing (frames 11-310)"},
         "1 damaged"},
        {"--check short/CUT.TRK",
         1,
         {"short/CUT.TRK: damaged: entry 1: fragment AF000001.MPP cut short: frames 201-229 missing of frames 1-229"},
         "1 damaged"},
        {"--check -r rate48",
         1,
         {"rate48/T48.TRK: ok, 10 frames, 0:00.080", "rate48/odd/ODD.TRK: damaged: frame 4 is not a valid frame"},
         "2 tracks checked: 1 sound, 1 damaged"},
        {"--check silence/ONLY.TRK",
         1,
         {std::string("silence/ONLY.TRK: damaged: ") + nax::TrackMessages::NotAValidTrack},
         "1 damaged"},
        {"--check sound/NONE.TRK",
         1,
         {std::string("sound/NONE.TRK: damaged: ") + nax::TrackMessages::NotAValidTrack + " (No such file or directory)"},
         "1 damaged"},
        {"--check sound/mixed/AF000001.MPP",
         1,
         {"sound/mixed/AF000001.MPP: damaged: " + nax::FormatMessage(nax::EngineMessages::WrongFileType, "AF000001.MPP")},
         "1 damaged"},
        // The whole tree, in name order whatever the number of workers.
        {"--check -r -j 3 .",
         1,
         {"./damaged/BAD.TRK: damaged: frame 101 is not a valid frame",
          "./missing/GONE.TRK: damaged: entry 2: fragment AF000007.MPP missing (frames 11-310)",
          "./rate48/T48.TRK: ok, 10 frames, 0:00.080",
          "./rate48/odd/ODD.TRK: damaged: frame 4 is not a valid frame",
          "./short/CUT.TRK: damaged: entry 1: fragment AF000001.MPP cut short: frames 201-229 missing of frames "
          "1-229",
          std::string("./silence/ONLY.TRK: damaged: ") + nax::TrackMessages::NotAValidTrack,
          "./sound/CHIME.TRK: ok, 229 frames, 0:01.994",
          "./sound/mixed/MIXED.TRK: ok, 35 frames (20 silent in 1 entry), 0:00.305"},
         "8 tracks checked: 3 sound, 5 damaged"},
        {"--check no-such-folder",
         1,
         {std::string("no-such-folder: damaged: ") + nax::TrackMessages::NotAValidTrack + " (No such file or directory)"},
         "1 damaged"},
        {"--check --mono sound", 2, {}, ""},
        {"--check --info sound", 2, {}, ""},
    };
    // One listing before the loop and one after it cover all the runs together.
    const std::string before = Listing(Tree);
    for (const Case& c : cases) {
        Result r = Naxconv(c.args, Tree);
        EXPECT_EQ(r.Code, c.code) << c.args << "\n" << r.Out << r.Err;
        std::string expected;
        for (const std::string& l : c.lines)
            expected += l + "\n";
        // Runs refused with code 2 are held to their exit code alone, not to what they print on
        // stdout.
        if (c.code != 2) {
            EXPECT_EQ(r.Out, expected) << c.args;
        }
        EXPECT_NE(r.Err.find(c.summary), std::string::npos) << c.args << "\n" << r.Err;
    }
    // Nothing was written, renamed or touched.
    EXPECT_EQ(Listing(Tree), before);
}

TEST_F(CheckTest, JsonGivesTheSameAsAnArray)
{
    NAX_REQUIRE_PROGRAM("jq");
    const std::string before = Listing(Tree);
    // The shell writes the output one level above the tree, since a new file inside it would
    // change the listing.
    Result r = Naxconv("--check --json -r . > ../check.json", Tree);
    EXPECT_EQ(r.Code, 1) << r.Err;
    std::string out;
    // Reading through jq makes the comparison independent of spacing and member order, but the
    // order of the tracks still counts. Each track becomes one line, and a problem's frames are a
    // first and last pair, or null where the track itself could not be read.
    ASSERT_EQ(naxtest::Run("jq -c '.[] | [.path, .ok, .frames, .seconds, (.problems | map([.kind, .entry, .frames, "
                           ".file]))]' " +
                               Quote(Root + "check.json"),
                           &out),
              0)
        << out;
    // Fragment paths are absolute, the track's as given.
    EXPECT_EQ(out, "[\"./damaged/BAD.TRK\",false,229,1.994,[[\"invalid-frame\",1,[101,101],\"" + Tree +
                       "damaged/AF000001.MPP\"]]]\n"
                       "[\"./missing/GONE.TRK\",false,310,2.699,[[\"missing\",2,[11,310],\"" +
                       Tree + "missing/AF000007.MPP\"]]]\n"
                       "[\"./rate48/T48.TRK\",true,10,0.08,[]]\n"
                       "[\"./rate48/odd/ODD.TRK\",false,10,0.08,[[\"invalid-frame\",1,[4,4],\"" +
                       Tree + "rate48/odd/AF000001.MPP\"]]]\n"
                       "[\"./short/CUT.TRK\",false,229,1.994,[[\"short\",1,[201,229],\"" +
                       Tree + "short/AF000001.MPP\"]]]\n"
                       "[\"./silence/ONLY.TRK\",false,0,0,[[\"not-a-track\",null,null,\"./silence/ONLY.TRK\"]]]\n"
                       "[\"./sound/CHIME.TRK\",true,229,1.994,[]]\n"
                       "[\"./sound/mixed/MIXED.TRK\",true,35,0.305,[]]\n");
    EXPECT_EQ(Listing(Tree), before);

    // An empty folder gives an empty array.
    ASSERT_EQ(naxtest::Run("mkdir -p " + Quote(Root + "empty")), 0);
    Result e = Naxconv("--check --json .", Root + "empty/");
    EXPECT_EQ(e.Out, "[]\n");
    // Finding no track at all counts as failure, although the array is valid and lists no damage.
    EXPECT_EQ(e.Code, 1);
}

} // namespace
