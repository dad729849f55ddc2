#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "platform/FileStream.h"

using namespace nax;

TEST(FileNames, ExtensionNameAndDirectory)
{
    EXPECT_EQ(ChangeFileExt("/a/SONG.TRK", ".WAV"), "/a/SONG.WAV");
    EXPECT_EQ(ChangeFileExt("/a.b/SONG", ".WAV"), "/a.b/SONG.WAV");
    EXPECT_EQ(ChangeFileExt("AF000001", ".MPP"), "AF000001.MPP");
    EXPECT_EQ(ExtractFileName("/a/b/SONG.TRK"), "SONG.TRK");
    EXPECT_EQ(ExtractFilePath("/a/b/SONG.TRK"), "/a/b/");
    EXPECT_EQ(ExtractFilePath("SONG.TRK"), "");
    EXPECT_EQ(ExtractFileExt("/x.y/SONG.trk"), ".trk");
    EXPECT_EQ(ExpandFileName("/a/./b/../c/"), "/a/c/");
    EXPECT_EQ(ExpandFileName("/a//b"), "/a/b");
}

TEST(FileNames, CaseInsensitiveFallbackAndDiskFree)
{
    std::string dir = naxtest::MakeTempDir("names");
    naxtest::WriteText(dir + "af000001.mpp", "x");
    EXPECT_EQ(ResolveFileNameCase(dir + "AF000001.MPP"), dir + "af000001.mpp");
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
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    naxtest::WriteFile(dir + "f.bin", bytes);
    TFileStream s(dir + "f.bin", fmOpenRead);
    EXPECT_EQ(s.Size(), 200000);
    uint8_t buf[420];
    s.Seek(1000, TSeekOrigin::soBeginning);
    ASSERT_EQ(s.Read(buf, 4), 4);
    EXPECT_EQ(buf[0], bytes[1000]);
    EXPECT_EQ(s.Position(), 1004);
    s.Seek(-2, TSeekOrigin::soEnd);
    EXPECT_EQ(s.Read(buf, 420), 2);
    EXPECT_EQ(s.Read(buf, 420), 0);
    EXPECT_THROW(TFileStream(dir + "missing", fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream(dir + "no/such/x", fmCreate), EFCreateError);
    try {
        TFileStream(dir + "missing", fmOpenRead);
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message, "Cannot open file " + dir + "missing");
    }
}
