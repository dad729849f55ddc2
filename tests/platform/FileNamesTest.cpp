/*
 * Pins down how file names are split, expanded and matched against the disk, and how TFileStream
 * reads, seeks and fails. The splitting cases need no files, while the other tests work in scratch
 * directories from MakeTempDir. The expansion test also moves the whole process into such a
 * directory, so it must put the old one back before later tests run.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "platform/FileStream.h"

using namespace nax;

// How a name splits into directory, name and extension, and what replacing
// its extension makes of it.
TEST(FileNames, ExtensionNameAndDirectory)
{
    struct Case {
        std::string FileName, Path, Name, Ext, NewExt, Changed;
    };
    // In each row Path followed by Name gives FileName again, and Changed is FileName with Ext cut
    // off its end and NewExt appended. For "..", cutting "." leaves "." and adding ".WAV" gives
    // "..WAV".
    const Case cases[] = {
        {"/a/SONG.TRK", "/a/", "SONG.TRK", ".TRK", ".WAV", "/a/SONG.WAV"},
        {"/a/b/SONG.TRK", "/a/b/", "SONG.TRK", ".TRK", ".WAV", "/a/b/SONG.WAV"},
        // A dot in a directory is no extension.
        {"/a.b/SONG", "/a.b/", "SONG", "", ".WAV", "/a.b/SONG.WAV"},
        {"/x.y/SONG.trk", "/x.y/", "SONG.trk", ".trk", ".WAV", "/x.y/SONG.WAV"},
        {"AF000001", "", "AF000001", "", ".MPP", "AF000001.MPP"},
        {"SONG.TAKE.TRK", "", "SONG.TAKE.TRK", ".TRK", ".WAV", "SONG.TAKE.WAV"},
        // Relative names keep their directory part as given.
        {"SONG.TRK", "", "SONG.TRK", ".TRK", ".WAV", "SONG.WAV"},
        {"./SONG.TRK", "./", "SONG.TRK", ".TRK", ".WAV", "./SONG.WAV"},
        {"../SONG.TRK", "../", "SONG.TRK", ".TRK", ".WAV", "../SONG.WAV"},
        {"../../a/SONG.TRK", "../../a/", "SONG.TRK", ".TRK", ".WAV", "../../a/SONG.WAV"},
        // ".." is a name like any other here: its last dot starts the extension.
        {"..", "", "..", ".", ".WAV", "..WAV"},
        // A directory (trailing '/') and the root have no name.
        {"a/b/", "a/b/", "", "", ".WAV", "a/b/.WAV"},
        {"/SONG.TRK", "/", "SONG.TRK", ".TRK", ".WAV", "/SONG.WAV"},
        {"/", "/", "", "", ".WAV", "/.WAV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FileName);
        EXPECT_EQ(ExtractFilePath(c.FileName), c.Path);
        EXPECT_EQ(ExtractFileName(c.FileName), c.Name);
        EXPECT_EQ(ExtractFileExt(c.FileName), c.Ext);
        EXPECT_EQ(ChangeFileExt(c.FileName, c.NewExt), c.Changed);
    }
}

// The absolute form: "." and ".." folded, doubled separators dropped, never
// above the root, relative names taken from the current directory.
TEST(FileNames, ExpandFileName)
{
    // A known current directory for the relative cases, restored after.
    const std::filesystem::path before = std::filesystem::current_path();
    const std::string dir = naxtest::MakeTempDir("expand") + "cwd";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    // A destructor does the restoring, so an exception further down cannot leave later tests in
    // the scratch directory.
    struct Restore {
        std::filesystem::path Dir;
        ~Restore() { std::filesystem::current_path(Dir); }
    } restore{before};
    // Read back from the system instead of reusing dir, because the reported path has symbolic
    // links resolved.
    const std::string cwd = std::filesystem::current_path().string();
    const std::string parent = std::filesystem::current_path().parent_path().string();

    struct Case {
        std::string FileName, Expanded;
    };
    // A trailing '/' survives the folding. In "/a/../../b/" the first ".." removes a, the second
    // finds nothing left to remove, and "/b/" remains. An empty name gives the current directory
    // with a '/', whereas "." gives it without.
    const Case cases[] = {
        {"/a/./b/../c/", "/a/c/"},
        {"/a//b", "/a/b"},
        {"/a/b/", "/a/b/"},
        {"/a/b/..", "/a"},
        {"/", "/"},
        {"//", "/"},
        {"/..", "/"},
        {"/../a", "/a"},
        {"/a/b/../../..", "/"},
        {"/a/../../b/", "/b/"},
        {"SONG.TRK", cwd + "/SONG.TRK"},
        {"./SONG.TRK", cwd + "/SONG.TRK"},
        {"../SONG.TRK", parent + "/SONG.TRK"},
        {"a/../b/", cwd + "/b/"},
        {".", cwd},
        {"..", parent},
        {"", cwd + "/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandFileName(c.FileName), c.Expanded) << '"' << c.FileName << '"';
}

TEST(FileNames, CaseInsensitiveFallbackAndDiskFree)
{
    std::string dir = naxtest::MakeTempDir("names");
    naxtest::WriteText(dir + "af000001.mpp", "x");
    EXPECT_EQ(ResolveFileNameCase(dir + "AF000001.MPP"), dir + "af000001.mpp");
    // No file matches in any case, so the name comes back as given.
    EXPECT_EQ(ResolveFileNameCase(dir + "AF000002.MPP"), dir + "AF000002.MPP");
    EXPECT_GT(DiskFree(dir), 0);
    EXPECT_EQ(DiskFree(dir + "no/such/dir/"), -1);
    EXPECT_FALSE(FileExists(dir));
    EXPECT_EQ(ProgramDirectory().back(), '/');
}

TEST(FileStream, ReadsBufferedAndSeeks)
{
    std::string dir = naxtest::MakeTempDir("stream");
    std::vector<uint8_t> bytes(200000);
    // Neighbouring bytes differ, so a read landing one off is noticed; byte 1000 is 7000 mod 256,
    // which is 88.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    naxtest::WriteFile(dir + "f.bin", bytes);
    TFileStream s(dir + "f.bin", fmOpenRead);
    EXPECT_EQ(s.Size(), 200000);
    uint8_t buf[420];
    s.Seek(1000, TSeekOrigin::soBeginning);
    // Fatal on failure, since buf is uninitialised and the next check reads it.
    ASSERT_EQ(s.Read(buf, 4), 4);
    EXPECT_EQ(buf[0], bytes[1000]);
    EXPECT_EQ(s.Position(), 1004);
    // Starts at 199998, so a request for 420 bytes gets the last 2 and the next one gets 0, not an
    // exception.
    s.Seek(-2, TSeekOrigin::soEnd);
    EXPECT_EQ(s.Read(buf, 420), 2);
    EXPECT_EQ(s.Read(buf, 420), 0);
    EXPECT_THROW(TFileStream(dir + "missing", fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream(dir + "no/such/x", fmCreate), EFCreateError);
    // EXPECT_THROW sees only the type, so the open is repeated to check the message.
    try {
        TFileStream(dir + "missing", fmOpenRead);
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message, "Cannot open file " + dir + "missing");
    }
}
