// Output names: the program writes nothing but the output names chosen (or
// accepted), and the fragment, level and track files beside a chosen track
// name. The whole tree around the run, its working directory and its
// temporary directory are listed before and after each run.
#include <filesystem>

#include <gtest/gtest.h>

#include "HardeningSupport.h"

namespace fs = std::filesystem;
using namespace hardening;

namespace {

class OutputNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        Root = naxtest::MakeTempDir("names");
        for (const char* d : {"in", "out", "cwd", "tmp", "other"})
            fs::create_directory(Root + d);
        EncodeToneTrack(Root + "in/", "SONG.TRK", 3);
        WriteToneWave(Root + "in/TAKE.WAV", 2, 22050, 16, 3);
        naxtest::WriteText(Root + "other/KEEP.TXT", "other files");
    }

    std::string Root;
};

TEST_F(OutputNames, OnlyTheChosenNamesAreWritten)
{
    const std::string env = "TMPDIR=" + naxtest::Quote(Root + "tmp") + " HOME=" + naxtest::Quote(Root + "tmp") + " ";
    using V = std::vector<std::string>;
    struct Case {
        std::string Args;
        V Expected;
        int Code = 0;
    };
    const Case cases[] = {
        // Decoding: the WAVE name, beside the track or as given.
        {"-q ../in/SONG.TRK", {"new in/SONG.WAV"}},
        {"-q -o ../out/A.WAV ../in/SONG.TRK", {"new out/A.WAV"}},
        {"-q -o B.WAV ../in/SONG.TRK", {"new cwd/B.WAV"}},
        {"-q -o ../out/x.wav ../in/SONG.TRK", {"new out/x.wav"}},
        {"-q -f --bits 8 -o ../out/A.WAV ../in/SONG.TRK", {"changed out/A.WAV"}},
        // Encoding: the track name with ".TRK", its fragment and level file
        // beside it.
        {"-q ../in/TAKE.WAV", {"new in/AF000002.LVL", "new in/AF000002.MPP", "new in/TAKE.TRK"}},
        {"-q -o ../out/NEW.TRK ../in/TAKE.WAV", {"new out/AF000001.LVL", "new out/AF000001.MPP", "new out/NEW.TRK"}},
        {"-q -o ../out/odd.trk ../in/TAKE.WAV", {"new out/AF000002.LVL", "new out/AF000002.MPP", "new out/odd.TRK"}},
        // An output name must carry the output's extension.
        {"-q -o ../out/odd.wav ../in/TAKE.WAV", {}, 2},
        {"-q -o REL.TRK ../in/TAKE.WAV", {"new cwd/AF000001.LVL", "new cwd/AF000001.MPP", "new cwd/REL.TRK"}},
        // Refused runs write nothing.
        {"-q -n -o ../out/A.WAV ../in/SONG.TRK", {}, 0}, // skipped
        {"-q -o ../none/C.WAV ../in/SONG.TRK", {}, 1},
        {"-q -o ../none/C.TRK ../in/TAKE.WAV", {}, 1},
        {"-q -f -o ../in/SONG.TRK ../in/SONG.TRK", {}, 2},
        {"-q ../in/AF000001.MPP", {}, 1},
        {"--info ../in/SONG.TRK ../in/TAKE.WAV", {}},
    };
    for (const Case& c : cases) {
        Snapshot before = TakeSnapshot(Root);
        naxtest::ProgramResult r = naxtest::Naxconv(c.Args, Root + "cwd", 0, env);
        EXPECT_EQ(r.Code, c.Code) << c.Args << "\n" << r.Out << r.Err;
        EXPECT_EQ(hardening::Changes(before, TakeSnapshot(Root)), c.Expected) << c.Args;
    }
}

// The converter as the desktop program drives it: the name the save dialog
// gives replaces the one asked about, with its extension set.
TEST_F(OutputNames, TheSaveDialogsNameIsTheOneWritten)
{
    RecordingConverter c;
    naxtest::WriteFile(Root + "out/SONG.WAV", {1});
    c.UI.Answers.push_back(nax::TModalResult::mrNo);
    c.UI.SaveAnswers.push_back(Root + "other/PICKED.xyz");
    Snapshot before = TakeSnapshot(Root);
    EXPECT_EQ(DecodeWith(c, Root + "in/SONG.TRK", Root + "out/SONG.WAV"), "");
    EXPECT_EQ(hardening::Changes(before, TakeSnapshot(Root)), std::vector<std::string>{"new other/PICKED.WAV"});

    naxtest::WriteFile(Root + "out/TAKE.TRK", {1});
    c.UI.Answers.push_back(nax::TModalResult::mrNo);
    c.UI.SaveAnswers.push_back(Root + "other/NEW.abc");
    before = TakeSnapshot(Root);
    EXPECT_EQ(EncodeWith(c, Root + "in/TAKE.WAV", Root + "out/TAKE.TRK"), "");
    EXPECT_EQ(hardening::Changes(before, TakeSnapshot(Root)),
              (std::vector<std::string>{"new other/AF000001.LVL", "new other/AF000001.MPP", "new other/NEW.TRK"}));
}

} // namespace
