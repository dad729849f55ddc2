// Writing a new track: the free fragment name, the fragment, the level file
// and the description, also when the file system refuses to take more.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

#include "TestSupport.h"
#include "TrackFixtures.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "track/MpegStream.h"
#include "track/TrackMessages.h"

using namespace nax;

namespace {

const char* const NoFreeNames =
    nax::TrackMessages::NoFreeFragmentNames;

std::string TextOf(const std::string& path)
{
    auto b = naxtest::ReadFile(path);
    return std::string(b.begin(), b.end());
}

// One encoded frame as the frame writer hands it over: 4 header bytes, then
// the 416 body bytes with the level word.
void WriteOneFrame(TMPEGStream& s, int k)
{
    uint8_t header[4] = {0xFF, 0xFF, 0xC0, static_cast<uint8_t>(k)};
    uint8_t body[416];
    for (int i = 0; i < 416; ++i)
        body[i] = tracktest::FrameByte(5, k, i);
    s.Write(header, 4);
    s.WriteFrame(body, 416, static_cast<uint16_t>(0x0100 * (k + 1) + k));
}


} // namespace

// ---------------------------------------------------------------- free names

TEST(FreeFragmentName, LowestFreeNumber)
{
    int32_t highest = 0;
    auto all = [&](int32_t n) {
        highest = std::max(highest, n);
        return true;
    };
    EXPECT_EQ(TMPEGStream::LowestFreeFragmentNumber(all), 0);
    EXPECT_EQ(highest, 89999); // 90000 is never asked for
    EXPECT_EQ(TMPEGStream::LowestFreeFragmentNumber([](int32_t n) { return n < 89999; }), 89999);
    EXPECT_EQ(TMPEGStream::LowestFreeFragmentNumber([](int32_t) { return false; }), 1);
    EXPECT_EQ(TMPEGStream::LowestFreeFragmentNumber([](int32_t n) { return n != 1 && n != 7; }), 1);
    EXPECT_EQ(TMPEGStream::LowestFreeFragmentNumber([](int32_t n) { return n < 7; }), 7);
}

TEST(FreeFragmentName, InADirectory)
{
    std::string dir = naxtest::MakeTempDir("free");
    EXPECT_EQ(TMPEGStream::FindFreeFragmentName(dir), "AF000001.MPP");
    naxtest::WriteText(dir + "AF000001.MPP", "");
    naxtest::WriteText(dir + "AF000003.MPP", "");
    naxtest::WriteText(dir + "AF000002.LVL", ""); // level files do not take a number
    EXPECT_EQ(TMPEGStream::FindFreeFragmentName(dir), "AF000002.MPP");
    naxtest::WriteText(dir + "af000002.mpp", ""); // taken in any case of letters
    std::filesystem::create_directory(dir + "AF000004.MPP"); // a directory takes nothing
    EXPECT_EQ(TMPEGStream::FindFreeFragmentName(dir), "AF000004.MPP");
    std::filesystem::remove(dir + "AF000004.MPP");
    std::filesystem::create_symlink(dir + "nowhere/x", dir + "AF000004.MPP"); // a dangling link does
    EXPECT_EQ(TMPEGStream::FindFreeFragmentName(dir), "AF000005.MPP");

    // The current directory when no directory is given.
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    EXPECT_EQ(TMPEGStream::FindFreeFragmentName(""), "AF000005.MPP");
    std::filesystem::current_path(cwd);

    // A directory that does not exist: every name is free, creating fails.
    naxtest::RecordingUserInterface ui;
    try {
        TMPEGStream s(dir + "no/such/T.TRK", fmCreate, ui);
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message, "Cannot create file " + dir + "no/such/AF000001.MPP");
    }
}

TEST(FreeFragmentName, AllTakenCreatesNothing)
{
    // 89999 empty files: made in memory-backed storage when there is some.
    std::string dir = naxtest::MakeTempDir("full");
    if (::access("/dev/shm", W_OK) == 0) {
        std::filesystem::remove_all(dir);
        dir = "/dev/shm/nax-track-full-" + std::to_string(::getpid()) + "/";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
    }
    struct Remover {
        std::string Dir;
        ~Remover() { std::filesystem::remove_all(Dir); }
    } remover{dir};
    for (int n = 1; n <= 89999; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "AF%06d.MPP", n);
        int fd = ::open((dir + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    naxtest::RecordingUserInterface ui;
    try {
        TMPEGStream s(dir + "T.TRK", fmCreate, ui);
        FAIL();
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message, NoFreeNames);
    }
    EXPECT_FALSE(FileExists(dir + "T.TRK"));
    EXPECT_FALSE(FileExists(dir + "AF090000.MPP"));
    EXPECT_FALSE(FileExists(dir + "AF090000.LVL"));
}

// ---------------------------------------------------------------- a new track

TEST(WriteTrack, ThreeFramesByteForByte)
{
    std::string dir = naxtest::MakeTempDir("write");
    tracktest::MakeFragment(dir + "AF000001.MPP", 1, 420, 1);
    naxtest::WriteText(dir + "SONG.TRK", "old description of some length");
    naxtest::RecordingUserInterface ui;
    {
        TMPEGStream s(dir + "SONG.TRK", fmCreate, ui);
        EXPECT_EQ(s.FragmentName, "AF000002.MPP");
        EXPECT_EQ(s.TrackDir, dir);
        EXPECT_EQ(std::filesystem::file_size(dir + "SONG.TRK"), 0u); // emptied at once
        for (int k = 0; k < 3; ++k)
            WriteOneFrame(s, k);
    }
    EXPECT_EQ(TextOf(dir + "SONG.TRK"),
              "A-IO=5 Track{0 \"\"=5 Stack{1 3 [=8 Fragment{8 \"AF000002\"3 0 }]}c1 {0 0 []}44 0 \"\"3 }");
    EXPECT_EQ(TextOf(dir + "SONG.TRK").size(), 83u);

    auto fragment = naxtest::ReadFile(dir + "AF000002.MPP");
    ASSERT_EQ(fragment.size(), 2u + 3u * 420u);
    EXPECT_EQ(fragment[0], 0x2C);
    EXPECT_EQ(fragment[1], 0x00);
    for (int k = 0; k < 3; ++k) {
        const uint8_t* f = fragment.data() + 2 + 420 * k;
        EXPECT_EQ(f[0], 0xFF);
        EXPECT_EQ(f[3], k);
        for (int i = 0; i < 416; ++i)
            ASSERT_EQ(f[4 + i], tracktest::FrameByte(5, k, i));
    }
    EXPECT_EQ(naxtest::ReadFile(dir + "AF000002.LVL"),
              (std::vector<uint8_t>{0x00, 0x01, 0x01, 0x02, 0x02, 0x03}));

    // Our reader takes it back as one entry of 420-byte frames.
    TMPEGStream r(dir + "SONG.TRK", fmOpenRead, ui);
    ASSERT_EQ(r.TrackDescription()->EntryCount(), 1);
    EXPECT_EQ(r.TrackDescription()->EntryName(0), "AF000002");
    EXPECT_EQ(r.TrackDescription()->EntryFrames(0), 3);
    EXPECT_EQ(r.TrackDescription()->EntryStart(0), 0);
    EXPECT_EQ(r.GetFrameSize(), 420);
    EXPECT_EQ(r.FrameCount(), 3);
    std::vector<uint8_t> back(3 * 420);
    EXPECT_EQ(r.Read(back.data(), 3 * 420), 3 * 420);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), fragment.begin() + 2));
    EXPECT_TRUE(ui.Messages.empty());
}

TEST(WriteTrack, NoFrames)
{
    std::string dir = naxtest::MakeTempDir("empty");
    naxtest::RecordingUserInterface ui;
    { TMPEGStream s(dir + "SONG.TRK", fmCreate, ui); }
    EXPECT_EQ(TextOf(dir + "SONG.TRK"),
              "A-IO=5 Track{0 \"\"=5 Stack{1 3 [=8 Fragment{8 \"AF000001\"0 0 }]}c1 {0 0 []}44 0 \"\"0 }");
    EXPECT_EQ(std::filesystem::file_size(dir + "AF000001.MPP"), 2u);
    EXPECT_EQ(std::filesystem::file_size(dir + "AF000001.LVL"), 0u);
    TMPEGStream r(dir + "SONG.TRK", fmOpenRead, ui);
    EXPECT_EQ(r.FrameCount(), 0);
    uint8_t b[4];
    EXPECT_EQ(r.Read(b, 4), 0);
}

TEST(WriteTrack, WholeFramesCount)
{
    // 1234 frames and 100 bytes of a frame begun: the description counts 1234
    // in both places; the level file holds one word per frame.
    std::string dir = naxtest::MakeTempDir("whole");
    naxtest::RecordingUserInterface ui;
    {
        TMPEGStream s(dir + "SONG.TRK", fmCreate, ui);
        for (int k = 0; k < 1234; ++k)
            WriteOneFrame(s, k);
        uint8_t partial[100] = {};
        EXPECT_EQ(s.Write(partial, 100), 100);
    }
    EXPECT_EQ(std::filesystem::file_size(dir + "AF000001.MPP"), 2u + 420u * 1234u + 100u);
    EXPECT_EQ(std::filesystem::file_size(dir + "AF000001.LVL"), 2u * 1234u);
    std::string text = TextOf(dir + "SONG.TRK");
    EXPECT_EQ(text, "A-IO=5 Track{0 \"\"=5 Stack{1 3 [=8 Fragment{8 \"AF000001\"1234 0 }]}c1 {0 0 []}44 0 \"\"1234 }");
    EXPECT_EQ(text.size(), 81u + 2u * 4u);
}

TEST(WriteTrack, RelativeNameUsesTheCurrentDirectory)
{
    std::string dir = naxtest::MakeTempDir("rel");
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    naxtest::RecordingUserInterface ui;
    {
        TMPEGStream s("SONG.XYZ", fmCreate, ui);
        EXPECT_EQ(s.TrackDir, ExpandFileName(dir));
        WriteOneFrame(s, 0);
    }
    std::filesystem::current_path(cwd);
    EXPECT_EQ(std::filesystem::file_size(dir + "AF000001.MPP"), 422u);
    EXPECT_EQ(std::filesystem::file_size(dir + "AF000001.LVL"), 2u);
    EXPECT_TRUE(FileExists(dir + "SONG.TRK"));
    EXPECT_FALSE(FileExists(dir + "SONG.XYZ"));
}

// ---------------------------------------------------------------- a full disk

TEST(WriteTrack, LevelFileFull)
{
    if (!FileExists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // A link at the level file's name takes the number, like a fragment:
    // nothing is created through it.
    std::string dir = naxtest::MakeTempDir("devfull");
    std::filesystem::create_symlink("/dev/full", dir + "AF000001.LVL");
    naxtest::RecordingUserInterface ui;
    {
        TMPEGStream s(dir + "SONG.TRK", fmCreate, ui);
        EXPECT_EQ(s.FragmentName, "AF000002.MPP");
    }
    EXPECT_FALSE(FileExists(dir + "AF000001.MPP")) << "the fragment of a refused number stays behind";
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "AF000001.LVL"));

    // The level file of a new track on a full disk: its file descriptor is
    // turned into one on /dev/full.
    dir = naxtest::MakeTempDir("lvlfull");
    {
        TMPEGStream s(dir + "SONG.TRK", fmCreate, ui);
        int levelFd = -1;
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (std::filesystem::read_symlink(e.path(), ec) == dir + "AF000001.LVL")
                levelFd = std::stoi(e.path().filename().string());
        }
        ASSERT_GE(levelFd, 0);
        int full = ::open("/dev/full", O_WRONLY);
        ASSERT_EQ(::dup2(full, levelFd), levelFd);
        ::close(full);
        WriteOneFrame(s, 0);
        try {
            s.Complete();
            FAIL() << "a full level file went unnoticed";
        } catch (const EStreamError& e) {
            EXPECT_EQ(e.Message, "Cannot write to file " + dir + "AF000001.LVL");
            EXPECT_EQ(e.FileName, dir + "AF000001.LVL");
        }
    }
    // The frame reached the fragment: the track counts it.
    EXPECT_EQ(TextOf(dir + "SONG.TRK"),
              "A-IO=5 Track{0 \"\"=5 Stack{1 3 [=8 Fragment{8 \"AF000001\"1 0 }]}c1 {0 0 []}44 0 \"\"1 }");
    EXPECT_TRUE(ui.Messages.empty());
}

TEST(WriteTrack, FragmentFull)
{
    // Files may grow to 200 frames and 300 bytes. The frames go to the disk
    // in batches: a write that comes up short is told to the run at a later
    // frame or at the track's completion, and the track holds the whole
    // frames that reached the disk, each with its level word.
    struct Case {
        int Fit;
        int Frames;
        bool CompletedByHand;
    };
    for (Case c : {Case{200, 400, false}, Case{2, 10, true}}) {
        SCOPED_TRACE(c.Fit);
        std::string dir = naxtest::MakeTempDir("fsize");
        naxtest::RecordingUserInterface ui;
        std::string message;
        int written = 0;
        {
            naxtest::FileSizeLimit limit(2 + c.Fit * 420 + 300);
            ASSERT_TRUE(limit.Active);
            TMPEGStream s(dir + "SONG.TRK", fmCreate, ui);
            try {
                for (; written < c.Frames; ++written)
                    WriteOneFrame(s, written);
                if (c.CompletedByHand)
                    s.Complete();
            } catch (const EStreamError& e) {
                message = e.Message;
            }
            if (!c.CompletedByHand) {
                // Nothing more is taken once a write came up short.
                uint8_t header[4] = {0xFF, 0xFF, 0xC0, 0x00};
                EXPECT_THROW(s.Write(header, 4), EStreamError);
            }
        }
        EXPECT_EQ(message, "Cannot write to file " + dir + "AF000001.MPP");
        if (c.CompletedByHand)
            EXPECT_EQ(written, c.Frames);
        else
            EXPECT_TRUE(written > c.Fit && written < c.Frames) << written;
        EXPECT_EQ(std::filesystem::file_size(dir + "AF000001.MPP"), 2u + c.Fit * 420u + 300u);
        EXPECT_EQ(std::filesystem::file_size(dir + "AF000001.LVL"), 2u * c.Fit);
        const std::string n = std::to_string(c.Fit);
        EXPECT_EQ(TextOf(dir + "SONG.TRK"), "A-IO=5 Track{0 \"\"=5 Stack{1 3 [=8 Fragment{8 \"AF000001\"" + n +
                                                " 0 }]}c1 {0 0 []}44 0 \"\"" + n + " }");
        TMPEGStream r(dir + "SONG.TRK", fmOpenRead, ui);
        EXPECT_EQ(r.FrameCount(), c.Fit);
        EXPECT_TRUE(ui.Messages.empty());
    }
}

TEST(WriteTrack, DescriptionFull)
{
    // When even the description cannot be written the user is told; the
    // stream still closes without raising.
    std::string dir = naxtest::MakeTempDir("trkfull");
    naxtest::RecordingUserInterface ui;
    {
        naxtest::FileSizeLimit limit(50);
        ASSERT_TRUE(limit.Active);
        TMPEGStream s(dir + "SONG.TRK", fmCreate, ui);
    }
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Cannot write to file " + dir + "SONG.TRK"});
}

TEST(WriteTrack, InvalidUse)
{
    std::string dir = naxtest::MakeTempDir("wuse");
    naxtest::RecordingUserInterface ui;
    TMPEGStream s(dir + "SONG.TRK", fmCreate, ui);
    uint8_t b[4];
    EXPECT_EQ(s.Read(b, 4), 0); // a track being written is not read
    EXPECT_EQ(s.FrameCount(), 0);
    EXPECT_TRUE(s.HasFile());
}

TEST(WriteTrack, CreationFailuresKeepWhatWasMade)
{
    std::string dir = naxtest::MakeTempDir("wfail");
    naxtest::RecordingUserInterface ui;
    // A directory at the level file's name takes the number.
    std::filesystem::create_directory(dir + "AF000001.LVL");
    {
        TMPEGStream s(dir + "A.TRK", fmCreate, ui);
        EXPECT_EQ(s.FragmentName, "AF000002.MPP");
    }
    EXPECT_FALSE(FileExists(dir + "AF000001.MPP"));

    // The level file cannot be created (no file descriptor left for it):
    // the fragment made before it stays. Not under the sanitizers, whose
    // run-time needs file descriptors of its own while an exception flies.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    {
        std::string other = naxtest::MakeTempDir("wfail-fd");
        int lowestFree = ::dup(0);
        ASSERT_GE(lowestFree, 0);
        ::close(lowestFree);
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
        rlimit one{static_cast<rlim_t>(lowestFree + 1), old.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &one), 0);
        std::string message;
        try {
            TMPEGStream s(other + "C.TRK", fmCreate, ui);
        } catch (const EFCreateError& e) {
            message = e.Message;
        }
        ::setrlimit(RLIMIT_NOFILE, &old);
        EXPECT_EQ(message, "Cannot create file " + other + "AF000001.LVL");
        EXPECT_EQ(std::filesystem::file_size(other + "AF000001.MPP"), 2u);
        EXPECT_FALSE(FileExists(other + "C.TRK"));
    }
#endif

    std::filesystem::create_directory(dir + "B.TRK");
    try {
        TMPEGStream s(dir + "B.TRK", fmCreate, ui);
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message, "Cannot create file " + dir + "B.TRK");
    }
    EXPECT_EQ(std::filesystem::file_size(dir + "AF000003.MPP"), 2u);
    EXPECT_EQ(std::filesystem::file_size(dir + "AF000003.LVL"), 0u);
    EXPECT_TRUE(ui.Messages.empty());
}
