// Folder trees as inputs.
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/FileTree.h"

using namespace nax;

namespace {

std::vector<std::string> Paths(const TTreeExpansion& e)
{
    std::vector<std::string> p;
    for (const auto& f : e.Files)
        p.push_back(f.Path);
    return p;
}

class FileTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Dir has to end in a separator, as the paths below are joined to it directly.
        Dir = naxtest::MakeTempDir("tree");
        namespace fs = std::filesystem;
        fs::create_directories(Dir + "arc/b/deep");
        fs::create_directories(Dir + "arc/a.TRK"); // a directory, not a track
        for (const char* f : {"arc/Z.TRK", "arc/m.trk", "arc/x.WAV", "arc/y.wav", "arc/notes.txt", "arc/b/T.Trk",
                              "arc/b/w.WAV", "arc/b/deep/D.TRK", "arc/a.TRK/in.TRK"})
            naxtest::WriteText(Dir + f, "x");
        // A link back up the tree is not followed.
        fs::create_directory_symlink("..", Dir + "arc/b/up");
    }
    std::string Dir;
};

TEST_F(FileTreeTest, DirectoriesYieldTracksOrWaveFilesNeverBoth)
{
    std::string arc = Dir + "arc";
    struct Case {
        TTreeOptions Options;
        std::vector<std::string> Relative;
    };
    // Relative paths come out in byte order of the whole path, capitals first: Z.TRK, then
    // a.TRK/in.TRK, then b/T.Trk. The directory a.TRK is searched but not listed itself, and a
    // followed link would add paths such as b/up/Z.TRK.
    const Case cases[] = {
        {{false, false}, {"Z.TRK", "m.trk"}},
        {{true, false}, {"Z.TRK", "a.TRK/in.TRK", "b/T.Trk", "b/deep/D.TRK", "m.trk"}},
        {{false, true}, {"x.WAV", "y.wav"}},
        {{true, true}, {"b/w.WAV", "x.WAV", "y.wav"}},
    };
    for (const Case& c : cases) {
        TTreeExpansion e = ExpandInputs({arc}, c.Options);
        EXPECT_TRUE(e.Errors.empty());
        std::vector<std::string> rel, want;
        for (const auto& f : e.Files) {
            rel.push_back(f.Relative);
            EXPECT_EQ(f.Base, arc + "/");
            EXPECT_EQ(f.Path, f.Base + f.Relative);
        }
        EXPECT_EQ(rel, c.Relative) << c.Options.Recursive << c.Options.Encode;
    }
    // Files named keep their place among the arguments and pass unchanged,
    // whatever their extension; a missing name passes as a file too.
    TTreeExpansion e = ExpandInputs({Dir + "arc/notes.txt", arc + "/", "missing.TRK"}, {});
    // Default options act like the first case, listing only the tracks directly in arc, and the
    // slash already on the argument is not doubled.
    EXPECT_EQ(Paths(e), (std::vector<std::string>{Dir + "arc/notes.txt", arc + "/Z.TRK", arc + "/m.trk",
                                                   "missing.TRK"}));
    // A file named directly has no base, and its relative path is just the file name.
    EXPECT_EQ(e.Files[0].Base, "");
    EXPECT_EQ(e.Files[0].Relative, "notes.txt");
}

TEST_F(FileTreeTest, OutputsMirrorTheTreeUnderTheOutputDirectory)
{
    TTreeExpansion e = ExpandInputs({Dir + "arc", Dir + "arc/x.WAV"}, {true, false});
    // Five tracks from the tree plus the named WAVE file; a wrong count must end the test here,
    // because the indices below run to 5.
    ASSERT_EQ(e.Files.size(), 6u);
    EXPECT_EQ(OutputPathUnder("out", e.Files[3], ".WAV"), "out/b/deep/D.WAV");
    EXPECT_EQ(OutputPathUnder("out/", e.Files[4], ".WAV"), "out/m.WAV");
    // With a bare name as its relative path, the named file lands straight in the output
    // directory.
    EXPECT_EQ(OutputPathUnder("/o", e.Files[5], ".TRK"), "/o/x.TRK");
}

TEST_F(FileTreeTest, AnUnreadableSubdirectoryIsReportedAndTheRestListed)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every directory";
    ::chmod((Dir + "arc/b").c_str(), 0);
    // The mode is restored right after this call, before a failed check can end the test and leave
    // the directory unreadable.
    TTreeExpansion e = ExpandInputs({Dir + "arc"}, {true, false});
    ::chmod((Dir + "arc/b").c_str(), 0755);
    ASSERT_EQ(e.Errors.size(), 1u);
    EXPECT_EQ(e.Errors[0], Dir + "arc/b: Permission denied");
    // Z.TRK, a.TRK/in.TRK and m.trk remain; the two tracks in and below b are missing.
    EXPECT_EQ(e.Files.size(), 3u);
}

} // namespace
