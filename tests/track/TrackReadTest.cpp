// Reading a track: the description parser, the fragment checks and the one
// stream of frames over fragments and silence.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "TestSupport.h"
#include "TrackFixtures.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "track/MpegStream.h"
#include "track/NaxTrkStream.h"
#include "platform/PlatformMessages.h"
#include "track/TrackMessages.h"

using namespace nax;
using Entry = naxtest::TrackEntry;
using naxtest::TrackText;
using tracktest::MakeFragment;

namespace {

// Expected and actual entries are compared as whole vectors through the defaulted equality, so a
// missing, extra or reordered entry fails as surely as a wrong number.
struct Parsed {
    std::string Name;
    int32_t Frames;
    int32_t Start;
    bool operator==(const Parsed&) const = default;
};

// gtest picks this operator up by argument-dependent lookup, so a failed comparison prints names
// and numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Parsed& p)
{
    return os << "{" << p.Name << ", " << p.Frames << ", " << p.Start << "}";
}

// Goes through the public accessors for indices 0 to EntryCount() - 1, so silence entries show up
// under the name the parser gives them, "Silence", and not as empty stems.
std::vector<Parsed> EntriesOf(const TNAXTrkStream& t)
{
    std::vector<Parsed> v;
    for (int i = 0; i < t.EntryCount(); ++i)
        v.push_back({t.EntryName(i), t.EntryFrames(i), t.EntryStart(i)});
    return v;
}

// Writes the text as a description file and parses it.
std::unique_ptr<TNAXTrkStream> Parse(const std::string& text, const std::string& hint = "parse")
{
    // Each call gets a directory of its own, so a test may hold several parsed descriptions at
    // once. Whatever the constructor raises passes through to the caller, which the limit tests
    // rely on.
    std::string dir = naxtest::MakeTempDir(hint);
    naxtest::WriteText(dir + "T.TRK", text);
    return std::make_unique<TNAXTrkStream>(dir + "T.TRK", fmOpenRead);
}

// The text padded with 'x' in front to exactly size bytes.
std::string PaddedTo(const std::string& text, size_t size)
{
    // size must not be smaller than the text: the subtraction is unsigned and would wrap to a huge
    // count, which std::string refuses with an exception.
    return std::string(size - text.size(), 'x') + text;
}

// This is 29 bytes long, so padding it to 76 or 77 bytes puts 47 or 48 filler characters in front
// and leaves the entry itself untouched at the end.
const std::string OneEntry = "=8 Fragment{8 \"AF000001\"1 0 }";

// Reads the stream to its end, cycling through the piece sizes, and appends what arrives to out.
// Returns an empty string when the stream stays ended, otherwise a text for the failure message.
// pieces must not be empty, its sizes must fit the 4096-byte buffer, and at least one must be
// above zero or the loop would not end.
std::string ReadAll(TMPEGStream& s, const std::vector<int32_t>& pieces, std::vector<uint8_t>& out)
{
    std::vector<uint8_t> buf(4096);
    for (size_t i = 0;; ++i) {
        int32_t want = pieces[i % pieces.size()];
        int32_t n = s.Read(buf.data(), want);
        out.insert(out.end(), buf.begin(), buf.begin() + n);
        // A read shorter than asked is the end mark. When the length is a multiple of the piece,
        // one more read is needed: 840 bytes in pieces of 420 give 420, 420 and then 0.
        if (n < want)
            break;
    }
    std::string tail;
    // An ended stream has to stay ended, so a few more header-sized reads are tried and each must
    // deliver nothing.
    for (int k = 0; k < 3; ++k)
        if (s.Read(buf.data(), 4) != 0)
            tail += "read after the end delivered bytes; ";
    return tail;
}

} // namespace

// ---------------------------------------------------------------- parser

struct ParseCase {
    // Becomes part of the gtest test name through the generator at the end of the suite, so it
    // must be unique and hold just letters, digits and underscores.
    const char* Name;
    std::string Text;
    std::vector<Parsed> Expected;
};

class ParseEntries : public ::testing::TestWithParam<ParseCase> {};

// The text is added to the failure message because the case name alone does not show what was
// parsed.
TEST_P(ParseEntries, FindsExactlyTheEntries)
{
    const ParseCase& c = GetParam();
    auto t = Parse(c.Text);
    EXPECT_EQ(EntriesOf(*t), c.Expected) << c.Text;
}

// Head already holds a valid first entry, AF000001 with 1 frame. Cases put hand-written entries
// between Head and Tail to see whether the parser skips them or stops there.
static std::string Tail = naxtest::TrackTextTail();
static std::string Head = naxtest::TrackTextHead() + naxtest::TrackEntryText({"AF000001", "1"}, true);

// The expected lists separate two outcomes: a silence entry without quotes is passed over and the
// next entry still counts, while a foreign type or a bad stem ends the list and keeps what came
// before. The stems with separators or a NUL all have eight characters and begin with AF, so
// nothing but the odd character can be the cause. field_at_end is 86 bytes long, above the minimum
// size, so it fails for its unterminated number. The NUL is joined as a std::string because a
// plain literal would be cut there.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseEntries,
    ::testing::Values(
        ParseCase{"own", TrackText({{"AF000001", "10", "0"}}), {{"AF000001", 10, 0}}},
        ParseCase{"title_word", TrackText({{"AF000002", "5", "3"}}, "44", "Fragment of a song"),
                  {{"AF000002", 5, 3}}},
        ParseCase{"title_object", TrackText({{"AF000002", "5", "3"}}, "44", "Fragment{8 \"BF000001\"3 0 }"),
                  {{"AF000002", 5, 3}}},
        ParseCase{"first_is_silence", TrackText({{"", "5"}, {"AF000001", "5"}}), {}},
        ParseCase{"silence_entries",
                  TrackText({{"AF000001", "2", "1"}, {"", "3"}, {"AF000002", "4"}, {"", "0", "7"}}),
                  {{"AF000001", 2, 1}, {"Silence", 3, 0}, {"AF000002", 4, 0}, {"Silence", 0, 7}}},
        ParseCase{"zero_frames", TrackText({{"AF000001", "0"}, {"AF000001", "0", "5"}}),
                  {{"AF000001", 0, 0}, {"AF000001", 0, 5}}},
        ParseCase{"silence_without_quotes_skipped",
                  Head + "c2 {0 x\"3 0 }c2 {8 \"AF000002\"4 0 }" + Tail,
                  {{"AF000001", 1, 0}, {"AF000002", 4, 0}}},
        ParseCase{"other_type_ends", Head + "c3 {8 \"AF000002\"4 0 }" + Tail, {{"AF000001", 1, 0}}},
        ParseCase{"stem_not_af", TrackText({{"AF000001", "1"}, {"XF000002", "1"}, {"AF000003", "1"}}),
                  {{"AF000001", 1, 0}}},
        ParseCase{"field_at_end", std::string(60, 'x') + "=8 Fragment{8 \"AF000001\"12", {}},
        // Stems must not lead out of the track's directory.
        ParseCase{"stem_slash", TrackText({{"AF0/../x", "1"}}), {}},
        ParseCase{"stem_backslash", TrackText({{"AF\\..\\xx", "1"}}), {}},
        ParseCase{"stem_slash_later", TrackText({{"AF000001", "1"}, {"AF/../..", "1"}, {"AF000002", "1"}}),
                  {{"AF000001", 1, 0}}},
        ParseCase{"stem_nul",
                  naxtest::TrackTextHead() + "=8 Fragment{8 \"AF00" + std::string(1, '\0') + "001\"1 0 }" + Tail,
                  {}}),
    [](const ::testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.Name); });

// Each field text is tried once as the frame count and once as the start, since both must follow
// the same number rules.
TEST(ParseEntries, NumberFields)
{
    struct Case {
        std::string Field;
        bool Parses;
        int32_t Value;
    };
    // The longest accepted fields have eight characters, sign included: 99999999 and -9999999
    // parse. 2147483647 would fit an int32_t but has ten characters and is refused, as are an
    // empty field, a lone sign and trailing letters.
    const Case cases[] = {
        {"0", true, 0},           {"12345678", true, 12345678}, {"99999999", true, 99999999},
        {"-9999999", true, -9999999}, {"+42", true, 42},        {"-1", true, -1},
        {"123456789", false, 0},  {"2147483647", false, 0},     {"-2147483648", false, 0},
        {"4294967295", false, 0}, {"", false, 0},               {"1x", false, 0},
        {"-", false, 0},          {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        auto frames = Parse(TrackText({{"AF000001", c.Field, "0"}}));
        auto start = Parse(TrackText({{"AF000001", "1", c.Field}}));
        if (c.Parses) {
            EXPECT_EQ(EntriesOf(*frames), (std::vector<Parsed>{{"AF000001", c.Value, 0}})) << c.Field;
            EXPECT_EQ(EntriesOf(*start), (std::vector<Parsed>{{"AF000001", 1, c.Value}})) << c.Field;
        } else {
            // A field that does not parse discards its entry instead of giving it a zero. As it is
            // the first entry here, the list stays empty.
            EXPECT_EQ(frames->EntryCount(), 0) << c.Field;
            EXPECT_EQ(start->EntryCount(), 0) << c.Field;
        }
    }
}

// Both limits are inclusive: 77 to 100000 bytes are parsed. One byte below, the result is an empty
// list without an exception; one byte above, the constructor raises.
TEST(ParseEntries, SizeLimits)
{
    EXPECT_EQ(Parse(PaddedTo(OneEntry, 76))->EntryCount(), 0);
    EXPECT_EQ(Parse(PaddedTo(OneEntry, 77))->EntryCount(), 1);
    EXPECT_EQ(Parse(PaddedTo(OneEntry, 100000))->EntryCount(), 1);
    try {
        Parse(PaddedTo(OneEntry, 100001));
        FAIL() << "a description of 100001 bytes was accepted";
    } catch (const EOutOfMemory& e) {
        // The first check ties the exception to the constant, the second pins the wording the user
        // sees, so changing the constant alone still fails the test.
        EXPECT_EQ(e.Message, TooManyFragmentsMessage);
        EXPECT_EQ(e.Message, "Too many fragments in NAX track, please use NAX VANTOR to make ONE Audio track "
                             "of this file by using NAX Vantor menu File Manager");
    }
}

// The list is filled to exactly 249 entries, and then a 250th must raise whether it is a fragment
// or silence, so neither kind can slip past the limit.
TEST(ParseEntries, AtMost249Entries)
{
    for (bool lastIsFragment : {false, true}) {
        // The first entry has to be a fragment: a description that begins with silence parses to
        // no entries, and the count would stay 0.
        std::vector<Entry> e = {{"AF000001", "1"}};
        while (e.size() < 249)
            e.push_back({"", "2"});
        auto t = Parse(TrackText(e));
        ASSERT_EQ(t->EntryCount(), 249);
        EXPECT_EQ(t->EntryName(248), "Silence");
        e.push_back(lastIsFragment ? Entry{"AF000002", "1"} : Entry{"", "1"});
        EXPECT_THROW(Parse(TrackText(e)), EOutOfMemory);
    }
}

// The accessors accept indices 0 to 249 whatever EntryCount() says: with one entry parsed, index
// 249 still gives an empty name. 250 and above, and negative indices, raise.
TEST(ParseEntries, IndexOutOfRange)
{
    auto t = Parse(TrackText({{"AF000001", "1"}}));
    EXPECT_EQ(t->EntryName(249), "");
    for (int bad : {250, 1000, -1}) {
        try {
            t->EntryName(bad);
            FAIL() << bad;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, nax::TrackMessages::IndexOutOfRange);
        }
        EXPECT_THROW(t->EntryFrames(bad), Exception);
        EXPECT_THROW(t->EntryStart(bad), Exception);
    }
}

// Rate codes are 0 for 48, 1 for 44 and 2 for 32. Code 1 is also what remains when no 48 or 32
// marker is recognised, which is why a "}32 " in the title of a 44 track changes it to 2, while
// digits split by a space, or a }48 with no space after it, leave it at 1.
TEST(ParseEntries, SampleRateMarker)
{
    struct Case {
        std::string Text;
        uint8_t Rate;
    };
    const Case cases[] = {
        {TrackText({{"AF000001", "1"}}, "44"), 1},
        {TrackText({{"AF000001", "1"}}, "48"), 0},
        {TrackText({{"AF000001", "1"}}, "32"), 2},
        {TrackText({{"AF000001", "1"}}, "32", "}48 "), 2},  // the later one wins
        {TrackText({{"AF000001", "1"}}, "48", "}32 "), 0},
        {TrackText({{"AF000001", "1"}}, "44", "}32 "), 2},  // anywhere in the text
        {TrackText({{"AF000001", "1"}}, "44", "}3 2 }48"), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.Text)->RateCode(), c.Rate) << c.Text;
}

TEST(ParseEntries, WriteModeCreatesAnEmptyDescription)
{
    std::string dir = naxtest::MakeTempDir("trkw");
    naxtest::WriteText(dir + "T.TRK", TrackText({{"AF000001", "1"}}));
    {
        // Opening with fmCreate does not parse the entry already in the file: the object starts
        // empty with rate code 1. The inner block closes it before the size on disk is checked, so
        // the check also covers what closing does.
        TNAXTrkStream t(dir + "T.TRK", fmCreate);
        EXPECT_EQ(t.EntryCount(), 0);
        EXPECT_EQ(t.RateCode(), 1);
    }
    EXPECT_EQ(std::filesystem::file_size(dir + "T.TRK"), 0u);
    // The parser reports a missing file as EFOpenError. TMPEGStream turns the same condition into
    // its own message, as NotAValidTrack shows.
    EXPECT_THROW(TNAXTrkStream(dir + "none.TRK", fmOpenRead), EFOpenError);
    EXPECT_THROW(TNAXTrkStream(dir + "T.TRK", 7), EStreamError);
}

// ---------------------------------------------------------------- opening

TEST(OpenTrack, NotAValidTrack)
{
    std::string dir = naxtest::MakeTempDir("invalid");
    // The fragment exists and is long enough, so the failures below can come from the descriptions
    // alone.
    MakeFragment(dir + "AF000001.MPP", 5, 420, 1);
    naxtest::WriteText(dir + "SHORT.TRK", PaddedTo(OneEntry, 76));
    naxtest::WriteText(dir + "SIL.TRK", TrackText({{"", "5"}, {"AF000001", "5"}}));
    // Three different causes, a text under the minimum size, a leading silence and a missing file,
    // must all end in the same error.
    for (const char* name : {"SHORT.TRK", "SIL.TRK", "MISSING.TRK"}) {
        naxtest::RecordingUserInterface ui;
        try {
            TMPEGStream s(dir + name, fmOpenRead, ui);
            FAIL() << name;
        } catch (const EStreamError& e) {
            EXPECT_EQ(e.Message, nax::TrackMessages::NotAValidTrack) << name;
            EXPECT_EQ(e.FileName, dir + name); // the error names its file
        }
        // An invalid description is reported through the exception alone; message boxes belong to
        // the fragment checks.
        EXPECT_TRUE(ui.Messages.empty());
    }
    naxtest::WriteText(dir + "OK.TRK", PaddedTo(OneEntry, 77));
    naxtest::RecordingUserInterface ui;
    TMPEGStream s(dir + "OK.TRK", fmOpenRead, ui);
    EXPECT_EQ(s.FrameCount(), 1);
    EXPECT_FALSE(s.HasFile()); // reading opens no file of its own
    try {
        TMPEGStream bad(dir + "OK.TRK", 1, ui);
        FAIL();
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message, nax::PlatformMessages::InvalidStreamMode);
        EXPECT_EQ(e.FileName, dir + "OK.TRK");
    }
    naxtest::WriteText(dir + "BIG.TRK", PaddedTo(OneEntry, 100001));
    // The size limit keeps its own exception type and is not folded into the "not a valid track"
    // error.
    EXPECT_THROW(TMPEGStream(dir + "BIG.TRK", fmOpenRead, ui), EOutOfMemory);
}

// An entry is accepted when neither number is negative and 2 + (start + frames) x 420 does not
// exceed the file size. For 3 frames from start 1 that is 1682 bytes: a 4-frame fragment fits
// exactly and one byte less is refused.
TEST(OpenTrack, FragmentLengthCheck)
{
    // Entry frames and start against a fragment of the given frames (and
    // bytes more or fewer). Sizes are worked in 64 bits: 10226125 x 420 + 2
    // wraps to 5206 in 32 bits, which a 13-frame fragment would satisfy.
    struct Case {
        const char* Frames;
        const char* Start;
        int FragmentFrames;
        int Extra;
        bool Ok;
    };
    // The start is checked even for an entry of no frames: start 2 in a 2-frame fragment is its
    // end and passes, start 3 does not. The pairs -1/1 and -9999999/9999999 add up to 0, so a
    // check of the sum alone would accept them.
    const Case cases[] = {
        {"3", "1", 4, 0, true},           {"3", "1", 4, -1, false},   {"0", "0", 0, 0, true},
        {"0", "2", 2, 0, true},           {"0", "3", 2, 0, false},    {"-1", "1", 2, 0, false},
        {"1", "-1", 2, 0, false},         {"-1", "-1", 2, 0, false},  {"10226125", "0", 13, 0, false},
        {"0", "10226125", 13, 0, false},  {"99999999", "99999999", 1, 0, false},
        {"-9999999", "9999999", 1, 0, false},
    };
    for (const Case& c : cases) {
        std::string dir = naxtest::MakeTempDir("len");
        // FragmentBytes can only append, so a negative Extra is clamped to 0 here and taken off by
        // the resize that follows.
        auto bytes = tracktest::FragmentBytes(c.FragmentFrames, 420, 1, std::max(c.Extra, 0));
        // Casting -1 to size_t wraps, and adding it wraps back, so the sum is the size less one.
        if (c.Extra < 0)
            bytes.resize(bytes.size() + static_cast<size_t>(c.Extra));
        naxtest::WriteFile(dir + "AF000001.MPP", bytes);
        naxtest::WriteText(dir + "T.TRK", TrackText({{"AF000001", c.Frames, c.Start}}));
        naxtest::RecordingUserInterface ui;
        std::string what = std::string(c.Frames) + "/" + c.Start;
        if (c.Ok) {
            EXPECT_NO_THROW(TMPEGStream(dir + "T.TRK", fmOpenRead, ui)) << what;
            EXPECT_TRUE(ui.Messages.empty()) << what;
            continue;
        }
        try {
            TMPEGStream s(dir + "T.TRK", fmOpenRead, ui);
            ADD_FAILURE() << "accepted " << what;
        } catch (const EStreamError& e) {
            EXPECT_EQ(e.Message, nax::TrackMessages::NotEnoughData) << what;
            // The error names the fragment that is too short, not the track that was opened.
            EXPECT_EQ(e.FileName, dir + "AF000001.MPP") << what;
        }
        // The count is checked before Messages[0] is touched. ADD_FAILURE with continue lets the
        // remaining cases run, where a fatal assertion would leave the test.
        if (ui.Messages.size() != 1u) {
            ADD_FAILURE() << ui.Messages.size() << " messages for " << what;
            continue;
        }
        EXPECT_EQ(ui.Messages[0].Text, "Not enough data in NAX data file: " + dir + "AF000001.MPP ");
        EXPECT_EQ(ui.Messages[0].Type, TMsgDlgType::mtError);
        EXPECT_EQ(ui.Messages[0].Buttons, mbOK);
    }
}

// Entries are checked in track order and the first bad one stops the opening. Here the second
// entry is missing, the third is short and the fourth is missing too, yet one box appears, for
// AF000009. Once that file exists, the short AF000002 becomes the first failure.
TEST(OpenTrack, MissingFragmentAndFirstFailureOnly)
{
    std::string dir = naxtest::MakeTempDir("missing");
    MakeFragment(dir + "AF000001.MPP", 2, 420, 1);
    MakeFragment(dir + "AF000002.MPP", 1, 420, 2);
    naxtest::WriteText(dir + "T.TRK",
                       TrackText({{"AF000001", "2"}, {"AF000009", "1"}, {"AF000002", "5"}, {"AF000008", "1"}}));
    naxtest::RecordingUserInterface ui;
    try {
        TMPEGStream s(dir + "T.TRK", fmOpenRead, ui);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message, "Cannot open file " + dir + "AF000009.MPP");
    }
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Missing or cannot open data file: " + dir + "AF000009.MPP "});

    // A relative track name finds its fragments beside it.
    MakeFragment(dir + "AF000009.MPP", 1, 420, 9);
    naxtest::RecordingUserInterface ui2;
    // The current directory belongs to the whole process, so it is put back before anything else
    // is checked. For the same reason the block uses ADD_FAILURE: FAIL would return from the test
    // and skip the restoring line.
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    try {
        TMPEGStream s("T.TRK", fmOpenRead, ui2);
        ADD_FAILURE();
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message, nax::TrackMessages::NotEnoughData);
    }
    std::filesystem::current_path(cwd);
    // The track was opened by a bare name, but the box still shows the fragment with its full
    // directory.
    EXPECT_EQ(ui2.Texts(), std::vector<std::string>{nax::FormatMessage(nax::TrackMessages::NotEnoughDataInFile, dir + "AF000002.MPP")});
}

// Each file has its own seed, so the bytes read tell which file was opened. This relies on a file
// system that tells upper and lower case apart.
TEST(OpenTrack, FragmentNamesInAnyCase)
{
    std::string dir = naxtest::MakeTempDir("case");
    MakeFragment(dir + "af000001.mpp", 1, 420, 1);   // only in lower case
    MakeFragment(dir + "AF000002.MPP", 1, 420, 2);   // both: the name as built wins
    MakeFragment(dir + "af000002.mpp", 1, 420, 3);
    MakeFragment(dir + "Af000003.Mpp", 1, 420, 4);
    naxtest::WriteText(dir + "T.TRK", TrackText({{"AF000001", "1"}, {"AF000002", "1"}, {"AF000003", "1"}}));
    naxtest::RecordingUserInterface ui;
    TMPEGStream s(dir + "T.TRK", fmOpenRead, ui);
    std::vector<uint8_t> got;
    EXPECT_EQ(ReadAll(s, {420}, got), "");
    std::vector<uint8_t> want;
    // Seed 3 is left out: it belongs to the lower-case twin of AF000002, which must not be chosen
    // while the exact name exists.
    for (int seed : {1, 2, 4}) {
        auto f = tracktest::FragmentBytes(1, 420, seed);
        want.insert(want.end(), f.begin() + 2, f.end());
    }
    EXPECT_EQ(got, want);
    EXPECT_TRUE(ui.Messages.empty());
}

// ---------------------------------------------------------------- reading

class ReadTrack : public ::testing::TestWithParam<int> {};

// The expected bytes are put together from the fragment files and the silence pattern without
// using the reader, then compared with what the stream gives for several ways of cutting the
// reads.
TEST_P(ReadTrack, OneByteSequenceWhateverThePieces)
{
    const int fs = GetParam();
    const std::string rate = fs == 384 ? "48" : fs == 576 ? "32" : "44";
    std::string dir = naxtest::MakeTempDir("read");
    MakeFragment(dir + "AF000001.MPP", 4, fs, 1);
    // If an entry were read to the end of its file and not for its own frames, these 17 bytes
    // would turn up before the silence that follows.
    MakeFragment(dir + "AF000002.MPP", 2, fs, 2, 17); // odd bytes after the frames
    // The frames add up to 9. The list uses one fragment twice with different starts and has two
    // entries of no frames in the middle, which must be passed over without ending the stream.
    const std::vector<Entry> entries = {
        {"AF000001", "2", "1"}, {"", "3"}, {"AF000001", "1", "0"}, {"AF000002", "0", "0"},
        {"", "0"},              {"AF000002", "2", "0"}, {"", "1"},
    };
    naxtest::WriteText(dir + "T.TRK", TrackText(entries, rate));

    // What the track holds, from the files themselves.
    std::vector<uint8_t> want;
    for (const Entry& e : entries) {
        int frames = std::stoi(e.Frames);
        std::vector<uint8_t> part;
        if (e.Stem.empty()) {
            part = tracktest::SilenceBytes(frames, fs);
        } else {
            auto f = naxtest::ReadFile(dir + e.Stem + ".MPP");
            // Skips the 2-byte tag and then whole frames: start 1 at 420 bytes a frame begins at
            // byte 422, and 2 frames end before byte 1262.
            size_t from = 2 + static_cast<size_t>(std::stoi(e.Start) * fs);
            part.assign(f.begin() + from, f.begin() + from + frames * fs);
        }
        want.insert(want.end(), part.begin(), part.end());
    }

    // One frame at a time, header and body apart, and sizes unrelated to the frame, which make
    // single reads run across the boundaries between entries. The largest, 2 x 576 + 3 = 1155,
    // fits the buffer of ReadAll.
    const std::vector<std::vector<int32_t>> strategies = {{fs}, {4, fs - 4}, {1000}, {7}, {2 * fs + 3}};
    for (const auto& pieces : strategies) {
        naxtest::RecordingUserInterface ui;
        TMPEGStream s(dir + "T.TRK", fmOpenRead, ui);
        EXPECT_EQ(s.GetFrameSize(), fs);
        EXPECT_EQ(s.FrameCount(), 9);
        std::vector<uint8_t> got;
        EXPECT_EQ(ReadAll(s, pieces, got), "");
        EXPECT_EQ(got, want) << "pieces of " << pieces[0];
        EXPECT_TRUE(ui.Messages.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ReadTrack, ::testing::Values(420, 384, 576));

TEST(ReadTrack, SilentFramesOfEachRate)
{
    // Every silent frame starts with the header of the track's own rate and
    // holds it four times; 44.1 kHz: FF FF C0 00 every 105 bytes.
    struct Case {
        const char* Rate;
        int FrameSize;
        uint8_t Third;
    };
    for (const Case& c : {Case{"44", 420, 0xC0}, Case{"48", 384, 0xC4}, Case{"32", 576, 0xC8}}) {
        std::string dir = naxtest::MakeTempDir("sil");
        MakeFragment(dir + "AF000001.MPP", 1, c.FrameSize, 1);
        // The fragment entry of 0 frames adds no bytes. It is there because a description that
        // starts with silence would not be a valid track.
        naxtest::WriteText(dir + "T.TRK", TrackText({{"AF000001", "0"}, {"", "3"}}, c.Rate));
        naxtest::RecordingUserInterface ui;
        TMPEGStream s(dir + "T.TRK", fmOpenRead, ui);
        std::vector<uint8_t> got;
        ReadAll(s, {4, c.FrameSize - 4}, got);
        ASSERT_EQ(got.size(), 3u * static_cast<size_t>(c.FrameSize)) << c.Rate;
        // The pattern length is a quarter of a frame: 105, 96 or 144 bytes. A reader that kept the
        // 44.1 kHz pattern for the other rates would fail from the first repeat on.
        const size_t quarter = static_cast<size_t>(c.FrameSize / 4);
        for (size_t i = 0; i < got.size(); ++i) {
            size_t p = i % quarter;
            uint8_t expected = p < 2 ? 0xFF : p == 2 ? c.Third : 0x00;
            ASSERT_EQ(got[i], expected) << c.Rate << " byte " << i;
        }
    }
    // Used on its own, the silence stream has the 105-byte pattern. 210 bytes are exactly two
    // patterns, so Position, which counts within the pattern, is back at 0.
    TSilenceStream plain;
    EXPECT_EQ(plain.PatternLength, 105);
    uint8_t b[210];
    EXPECT_EQ(plain.Read(b, 210), 210);
    EXPECT_EQ(plain.Position, 0);
    EXPECT_EQ(b[105], 0xFF);
    EXPECT_EQ(b[107], 0xC0);
}

// A fragment holding just its tag satisfies entries of 0 frames, so the track opens normally and
// its first read already reports the end.
TEST(ReadTrack, ZeroFrameTrack)
{
    std::string dir = naxtest::MakeTempDir("zero");
    MakeFragment(dir + "AF000001.MPP", 0, 420, 1);
    naxtest::WriteText(dir + "T.TRK", TrackText({{"AF000001", "0"}, {"", "0"}, {"AF000001", "0"}}));
    naxtest::RecordingUserInterface ui;
    TMPEGStream s(dir + "T.TRK", fmOpenRead, ui);
    EXPECT_EQ(s.FrameCount(), 0);
    uint8_t b[420];
    EXPECT_EQ(s.Read(b, 4), 0);
    EXPECT_EQ(s.Read(b, 420), 0);
}

TEST(ReadTrack, FrameCountStaysInRange)
{
    std::string dir = naxtest::MakeTempDir("count");
    MakeFragment(dir + "AF000001.MPP", 2, 420, 1);

    // A negative silence entry delivers and counts nothing.
    naxtest::WriteText(dir + "NEG.TRK", TrackText({{"AF000001", "2"}, {"", "-5"}, {"", "-9999999"}}));
    naxtest::RecordingUserInterface ui;
    {
        TMPEGStream s(dir + "NEG.TRK", fmOpenRead, ui);
        EXPECT_EQ(s.FrameCount(), 2);
        std::vector<uint8_t> got;
        EXPECT_EQ(ReadAll(s, {420}, got), "");
        // Two frames of 420 bytes: the negative entries neither shorten the stream nor take
        // anything from the count.
        EXPECT_EQ(got.size(), 840u);
    }
    // 248 silence entries of 99999999 frames sum past 2^31 - 1: the count stops there.
    std::vector<Entry> e = {{"AF000001", "1"}};
    // 248 x 99999999 is 24799999752, far above the 2147483647 an int32_t can hold, so a plain
    // 32-bit sum would wrap.
    while (e.size() < 249)
        e.push_back({"", "99999999"});
    naxtest::WriteText(dir + "BIG.TRK", TrackText(e));
    TMPEGStream big(dir + "BIG.TRK", fmOpenRead, ui);
    EXPECT_EQ(big.FrameCount(), INT32_MAX);
    // 99999999 x 420 bytes of silence in one entry: more than 2^31 bytes.
    std::vector<uint8_t> buf(420);
    // The first read takes the single fragment frame, the second the first silent one, so the
    // checks on buf see silence. That entry is 41999999580 bytes long and needs a 64-bit length.
    EXPECT_EQ(big.Read(buf.data(), 420), 420);
    EXPECT_EQ(big.Read(buf.data(), 420), 420);
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(buf[2], 0xC0);
    EXPECT_TRUE(ui.Messages.empty());
}

// A file removed while open could still be read through its handle on Linux, so the failure shows
// that a fragment is opened by name when its entry is reached. At that point the stream shows a
// box and ends, without raising.
TEST(ReadTrack, FragmentLostAfterTheCheck)
{
    std::string dir = naxtest::MakeTempDir("lost");
    MakeFragment(dir + "AF000001.MPP", 2, 420, 1);
    MakeFragment(dir + "AF000002.MPP", 2, 420, 2);
    naxtest::WriteText(dir + "T.TRK", TrackText({{"AF000001", "1"}, {"AF000002", "2"}}));
    naxtest::RecordingUserInterface ui;
    TMPEGStream s(dir + "T.TRK", fmOpenRead, ui);
    std::filesystem::remove(dir + "AF000002.MPP");
    uint8_t b[420];
    EXPECT_EQ(s.Read(b, 4), 4);
    EXPECT_EQ(s.Read(b, 416), 416);
    EXPECT_EQ(s.Read(b, 4), 0);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Cannot open track data in: " + dir + "AF000002.MPP "});
    // The failure is final: asking again does not resume the track.
    EXPECT_EQ(s.Read(b, 4), 0);
}

TEST(ReadTrack, FragmentShrunkAfterTheCheck)
{
    // The bytes left of a shrunk fragment are not joined to the next entry's.
    std::string dir = naxtest::MakeTempDir("shrunk");
    MakeFragment(dir + "AF000001.MPP", 2, 420, 1);
    MakeFragment(dir + "AF000002.MPP", 1, 420, 2);
    naxtest::WriteText(dir + "T.TRK", TrackText({{"AF000001", "2"}, {"AF000002", "1"}}));
    naxtest::RecordingUserInterface ui;
    TMPEGStream s(dir + "T.TRK", fmOpenRead, ui);
    // Leaves the tag, frame 0 whole and 100 bytes of frame 1.
    std::filesystem::resize_file(dir + "AF000001.MPP", 2 + 420 + 100);
    std::vector<uint8_t> b(2000);
    EXPECT_EQ(s.Read(b.data(), 420), 420);
    // 840 bytes would cover the rest of this entry and the next one, but the read stops at the 100
    // bytes left. Filling up from AF000002 would shift its frame out of place in the stream.
    EXPECT_EQ(s.Read(b.data(), 840), 100);
    // AF000002 is intact, yet the short read has ended the stream and its frame is not delivered.
    EXPECT_EQ(s.Read(b.data(), 420), 0);
}

namespace {

// Salvage: a fragment missing or short when the track is opened, or lost or
// shrunk after, gives silence for the frames it cannot give, each marked
// damaged; every other frame is delivered as stored, no box is shown, and
// the track keeps the length its description gives.
TEST(ReadTrack, SalvageMakesSilenceOfWhatAFragmentCannotGive)
{
    struct Case {
        const char* Name;
        int Frames2;    // frames of AF000002.MPP; -1: none
        int Short1;     // bytes AF000001.MPP (3 frames) is cut to; 0: whole
        bool AfterOpen; // the damage is done after the track is opened
        std::vector<int> Damaged;
        size_t Notes;
    };
    // A cut to 522 bytes leaves frame 0 of AF000001 whole, so track frame 1 is damaged, and so is
    // track frame 5, which is frame 2 of the same file. Without AF000002, frames 2 to 4 are lost
    // under a single note. The same cut gives two notes when made before opening and one when made
    // after.
    const Case cases[] = {
        {"missing", -1, 0, false, {2, 3, 4}, 1},
        {"short, cut within a frame", 3, 2 + 420 + 100, false, {1, 5}, 2},
        {"lost after the check", 0, 0, true, {2, 3, 4}, 1},
        {"shrunk after the check", 3, 2 + 420 + 100, true, {1, 5}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string dir = naxtest::MakeTempDir("salvage");
        MakeFragment(dir + "AF000001.MPP", 3, 420, 1);
        MakeFragment(dir + "AF000002.MPP", 3, 420, 2);
        // Frames 0-1 from AF000001, 2-4 from AF000002, 5 AF000001's frame 2.
        naxtest::WriteText(dir + "T.TRK", TrackText({{"AF000001", "2"}, {"AF000002", "3"}, {"AF000001", "1", "2"}}));
        // One lambda does the damage on either side of the opening, so the check at opening and
        // the reads later on meet the same files.
        auto damage = [&] {
            // Zero or less removes the file; a positive value leaves the 3 frames written above.
            if (c.Frames2 <= 0)
                std::filesystem::remove(dir + "AF000002.MPP");
            if (c.Short1)
                std::filesystem::resize_file(dir + "AF000001.MPP", static_cast<uintmax_t>(c.Short1));
        };
        if (!c.AfterOpen)
            damage();
        naxtest::RecordingUserInterface ui;
        // The last argument turns salvage on; without it these tracks would fail to open or end
        // early, as the tests above show.
        TMPEGStream s(dir + "T.TRK", fmOpenRead, ui, true);
        if (c.AfterOpen)
            damage();
        ASSERT_EQ(s.FrameCount(), 6);
        const std::vector<uint8_t> f1 = tracktest::FragmentBytes(3, 420, 1), f2 = tracktest::FragmentBytes(3, 420, 2);
        // Maps each track frame to its source and the frame number there, following the
        // description: frame 4 is frame 2 of AF000002, frame 5 is frame 2 of AF000001.
        const std::pair<const std::vector<uint8_t>*, int> stored[6] = {{&f1, 0}, {&f1, 1}, {&f2, 0},
                                                                       {&f2, 1}, {&f2, 2}, {&f1, 2}};
        std::vector<int> damaged;
        for (int i = 0; i < 6; ++i) {
            std::vector<uint8_t> b(420);
            ASSERT_EQ(s.Read(b.data(), 4), 4);
            ASSERT_EQ(s.Read(b.data() + 4, 416), 416);
            // Asked after the frame has been read, because damage done after opening comes to
            // light during reading. Damaged frames are collected and their bytes left out of the
            // comparison.
            if (s.FrameDamaged(i)) {
                damaged.push_back(i);
                continue;
            }
            const auto& [fragment, k] = stored[i];
            EXPECT_TRUE(std::equal(b.begin(), b.end(), fragment->begin() + 2 + k * 420)) << "frame " << i;
        }
        uint8_t end[4];
        // Silence stands in for lost frames one for one, so the stream ends after exactly 6
        // frames.
        EXPECT_EQ(s.Read(end, 4), 0);
        EXPECT_EQ(damaged, c.Damaged);
        EXPECT_EQ(s.DamageNotes().size(), c.Notes);
        EXPECT_TRUE(ui.Messages.empty());
    }
}

} // namespace
