// Names that differ only in letter case: one file where the file system
// ignores case, two where it does not. The file systems here tell case
// apart, so a case-insensitive one is stood in for by the directory query.
#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/SameFile.h"

namespace {

namespace fs = std::filesystem;

TEST(SameFileTest, NamesDifferingInCaseAreOneFileOnlyWhereTheFileSystemIgnoresCase)
{
    struct Case {
        const char* Name;
        std::vector<std::string> Existing; // files made before the comparison
        std::string A, B;                  // below the test directory
        bool IgnoresCase;                  // the directory query's answer
        bool Same;
    };
    const Case cases[] = {
        {"equal names", {}, "d/A.WAV", "d/A.WAV", false, true},
        {"new names, case ignored", {}, "d/A.WAV", "d/a.wav", true, true},
        {"new names, case told apart", {}, "d/A.WAV", "d/a.wav", false, false},
        {"other names", {}, "d/A.WAV", "d/B.WAV", true, false},
        {"other directories", {}, "d/A.WAV", "e/a.wav", true, false},
        {"one directory named through a link", {}, "d/A.WAV", "link/a.wav", true, true},
        {"both exist as two files: the file system has told", {"d/A.WAV", "d/a.wav"}, "d/A.WAV", "d/a.wav", true,
         false},
        {"one exists: a case-ignoring file system would find it under the other name", {"d/A.WAV"}, "d/A.WAV",
         "d/a.wav", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string dir = naxtest::MakeTempDir("same");
        fs::create_directories(dir + "d");
        fs::create_directories(dir + "e");
        fs::create_directory_symlink(dir + "d", dir + "link");
        for (const std::string& f : c.Existing)
            naxtest::WriteText(dir + f, f);
        int asked = 0;
        nax::TPathComparer same([&](const std::string&) {
            ++asked;
            return c.IgnoresCase;
        });
        EXPECT_EQ(same.Same(dir + c.A, dir + c.B), c.Same);
        EXPECT_EQ(same.Same(dir + c.B, dir + c.A), c.Same);
        EXPECT_LE(asked, 1); // once per directory
    }
}

TEST(SameFileTest, TheProbeTellsCaseApartHereAndLeavesNothingBehind)
{
    const std::string dir = naxtest::MakeTempDir("probe");
    EXPECT_FALSE(nax::DirectoryIgnoresCase(dir));
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_FALSE(nax::DirectoryIgnoresCase(dir + "missing/"));
}

} // namespace
