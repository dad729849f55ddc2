// Hostile track descriptions end to end, through naxconv and the converter:
// numbers at the edges of 32 bits, negative frames and starts, 249 and 250
// entries, 100000 and 100001 bytes, stems that try to leave the track's
// directory, fragment names that differ only in case. The parser's own
// cases are in the track tests; here the whole program meets them.
#include <filesystem>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/CliMessages.h"
#include "engine/EngineMessages.h"
#include "track/TrackMessages.h"
#include "HardeningSupport.h"

namespace fs = std::filesystem;
using namespace hardening;

namespace {

const std::string TooMany = nax::TrackMessages::TooManyFragments;
// naxconv's result lines for T.TRK decoded to T.WAV.
const std::string NotConverted = nax::CliMessages::NotConverted("T.TRK") + "\n";
std::string Decoded(int32_t frames) { return nax::CliMessages::Converted("T.TRK", "T.WAV", true, frames) + "\n"; }

class HostileTrack : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = naxtest::MakeTempDir("hostile");
        EncodeToneTrack(Dir, "OWN.TRK", 6); // AF000001.MPP, 6 frames
        RecordingConverter c;
        EXPECT_EQ(DecodeWith(c, Dir + "OWN.TRK", Dir + "OWN.WAV"), "");
        Own = WaveData(Dir + "OWN.WAV");
        fs::remove(Dir + "OWN.WAV");
    }
    std::string Dir;
    std::vector<uint8_t> Own; // the 6 frames decoded
};

TEST_F(HostileTrack, Descriptions)
{
    auto silences = [](int n, const std::string& frames) {
        std::vector<naxtest::TrackEntry> e = {{"AF000001", "1"}};
        for (int i = 0; i < n; ++i)
            e.push_back({"", frames});
        return e;
    };
    std::string base = naxtest::TrackText({{"AF000001", "2"}});
    auto padded = [&](size_t size) {
        // A title that brings the description to the size.
        std::string t;
        for (size_t title = size - base.size(); title > 0; --title) {
            t = naxtest::TrackText({{"AF000001", "2"}}, "44", std::string(title, 't'));
            if (t.size() <= size)
                break;
        }
        t.insert(t.size() - 1, size - t.size(), ' ');
        return t;
    };
    const std::string notEnough = nax::FormatMessage(nax::TrackMessages::NotEnoughDataInFile, Dir + "AF000001.MPP");
    struct Case {
        const char* Name;
        std::string Text;
        int Code;
        std::string Out;   // the result line
        std::string Error; // expected in stderr; "" for none
        int32_t Frames;    // frames decoded
    };
    const Case cases[] = {
        {"249 entries", naxtest::TrackText(silences(248, "1")), 0, Decoded(249), "", 249},
        {"250 entries", naxtest::TrackText(silences(249, "1")), 1, NotConverted, "Error: T.TRK: " + TooMany, 0},
        {"100000 bytes", padded(100000), 0, Decoded(2), "", 2},
        {"100001 bytes", padded(100001), 1, NotConverted, "Error: T.TRK: " + TooMany, 0},
        // (1 + 99999999) x 420 + 2 is 42000000002: past 2^32, where 32-bit
        // arithmetic would wrap to a negative need and pass the check.
        {"start 99999999", naxtest::TrackText({{"AF000001", "1", "99999999"}}), 1, NotConverted,
         notEnough, 0},
        {"frames 99999999", naxtest::TrackText({{"AF000001", "99999999"}}), 1, NotConverted,
         notEnough, 0},
        {"32 kHz start 99999998", naxtest::TrackText({{"AF000001", "1", "99999998"}}, "32"), 1, NotConverted,
         notEnough, 0},
        {"negative frames", naxtest::TrackText({{"AF000001", "-1"}, {"AF000001", "2"}}), 1, NotConverted,
         notEnough, 0},
        {"negative start", naxtest::TrackText({{"AF000001", "2", "-1"}}), 1, NotConverted,
         notEnough, 0},
        {"most negative start", naxtest::TrackText({{"AF000001", "9", "-9999999"}}), 1, NotConverted,
         notEnough, 0},
        {"negative silence", naxtest::TrackText({{"AF000001", "2"}, {"", "-5"}, {"", "-9999999"}, {"AF000001", "1", "5"}}),
         0, Decoded(3), "", 3},
        // 248 x 99999999 frames: the count stops at 2^31 - 1, far too long for
        // a WAVE file.
        {"frames summing past 2^31", naxtest::TrackText(silences(248, "99999999")), 1, NotConverted,
         std::string("Warning: T.TRK: ") + nax::EngineMessages::WaveTooLarge, 0},
        {"the last frame of the fragment", naxtest::TrackText({{"AF000001", "1", "5"}}), 0,
         Decoded(1), "", 1},
        {"one frame past the fragment", naxtest::TrackText({{"AF000001", "1", "6"}}), 1, NotConverted,
         notEnough, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        naxtest::WriteText(Dir + "T.TRK", c.Text);
        naxtest::ProgramResult r = naxtest::Naxconv("-q -f T.TRK", Dir);
        EXPECT_EQ(r.Code, c.Code) << r.Err;
        EXPECT_EQ(r.Out, c.Out) << r.Err;
        if (c.Error.empty())
            EXPECT_EQ(r.Err, "");
        else
            EXPECT_NE(r.Err.find(c.Error), std::string::npos) << r.Err;
        if (c.Frames) {
            EXPECT_EQ(WaveData(Dir + "T.WAV").size(), size_t(c.Frames) * 1536);
        } else {
            EXPECT_FALSE(fs::exists(Dir + "T.WAV"));
        }
        fs::remove(Dir + "T.WAV");
    }
}

// Stems that would lead out of the track's directory (through symbolic
// links named AF and AF0) are no entries, and the files beyond are never
// opened.
TEST_F(HostileTrack, StemsDoNotLeaveTheTracksDirectory)
{
    std::string outside = naxtest::MakeTempDir("hostile-outside");
    fs::copy_file(Dir + "AF000001.MPP", outside + "00001.MPP");
    fs::copy_file(Dir + "AF000001.MPP", outside + "AF000001.MPP");
    fs::create_directory_symlink(outside, Dir + "AF");
    fs::create_directory_symlink(outside, Dir + "AF0");
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ::inotify_add_watch(watch, outside.c_str(), IN_OPEN | IN_ACCESS);

    for (const char* stem : {"AF/00001", "AF0/../A", "AF/../AF", "AF\\..\\..", "AF//0000"}) {
        SCOPED_TRACE(stem);
        // As the first entry: no entry at all, not a track.
        naxtest::WriteText(Dir + "T.TRK", naxtest::TrackText({{stem, "1"}, {"AF000001", "1"}}));
        naxtest::ProgramResult r = naxtest::Naxconv("-q -f T.TRK", Dir);
        EXPECT_EQ(r.Code, 1);
        EXPECT_NE(r.Err.find("Error: " + nax::FormatMessage(nax::EngineMessages::InvalidTrack, "T.TRK")), std::string::npos) << r.Err;
        EXPECT_FALSE(fs::exists(Dir + "T.WAV"));
        // As a later entry: the track ends before it.
        naxtest::WriteText(Dir + "T.TRK", naxtest::TrackText({{"AF000001", "1"}, {stem, "1"}}));
        r = naxtest::Naxconv("-q -f T.TRK", Dir);
        EXPECT_EQ(r.Code, 0) << r.Err;
        EXPECT_EQ(r.Out, Decoded(1));
        std::vector<uint8_t> one = WaveData(Dir + "T.WAV");
        EXPECT_TRUE(one.size() == 1536 && std::equal(one.begin(), one.end(), Own.begin()));
        fs::remove(Dir + "T.WAV");
    }
    char buf[4096];
    EXPECT_LE(::read(watch, buf, sizeof buf), 0) << "a file outside the track's directory was opened";
    ::close(watch);
}

TEST_F(HostileTrack, FragmentNamesDifferingOnlyInCase)
{
    // The stem as written is found in any case of letters.
    std::string lower = naxtest::MakeTempDir("hostile-case");
    fs::copy_file(Dir + "AF000001.MPP", lower + "af000001.mpp");
    naxtest::WriteText(lower + "T.TRK", naxtest::WrittenTrackText("AF000001", 6));
    naxtest::ProgramResult r = naxtest::Naxconv("-q T.TRK", lower);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(WaveData(lower + "T.WAV"), Own);

    // With both spellings present, the exact one is read.
    std::string both = naxtest::MakeTempDir("hostile-both");
    fs::copy_file(Dir + "AF000001.MPP", both + "AF000001.MPP");
    std::vector<uint8_t> other(2 + 6 * 420, 0);
    for (int f = 0; f < 6; ++f) {
        other[2 + 420 * f] = 0xFF; // silent frames
        other[3 + 420 * f] = 0xFF;
        other[4 + 420 * f] = 0xC0;
    }
    naxtest::WriteFile(both + "af000001.MPP", other);
    naxtest::WriteText(both + "T.TRK", naxtest::WrittenTrackText("AF000001", 6));
    r = naxtest::Naxconv("-q T.TRK", both);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(WaveData(both + "T.WAV"), Own);

    // A new track never takes a fragment name that exists in another case,
    // and leaves those files alone.
    WriteToneWave(both + "TAKE.WAV", 2, 44100, 16, 2);
    naxtest::WriteFile(both + "Af000002.mPp", {1, 2, 3});
    Snapshot before = TakeSnapshot(both);
    r = naxtest::Naxconv("-q TAKE.WAV", both);
    EXPECT_EQ(r.Code, 0) << r.Err;
    std::vector<std::string> changes = Changes(before, TakeSnapshot(both));
    EXPECT_EQ(changes, (std::vector<std::string>{"new AF000003.LVL", "new AF000003.MPP", "new TAKE.TRK"}));
    EXPECT_EQ(CheckWrittenTrack(both + "TAKE.TRK", "AF000003"), 2);
}

} // namespace
