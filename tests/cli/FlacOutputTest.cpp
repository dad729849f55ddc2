// naxconv's FLAC outputs, checked with the flac tools: each holds exactly
// the samples the WAVE output of the same decode holds, passes `flac -t`,
// carries the track's title, and is never left broken.
#include <filesystem>

#include <gtest/gtest.h>

#include "CliMessages.h"
#include "TestSupport.h"
#include "TrackText.h"

namespace fs = std::filesystem;
using naxtest::Naxconv;
using naxtest::Quote;

namespace {

// The bytes of the "data" chunk of a RIFF/WAVE file; empty when it has none.
std::vector<uint8_t> DataChunk(const std::string& path)
{
    std::vector<uint8_t> b = naxtest::ReadFile(path);
    // Puts four bytes together, least significant first, as RIFF stores its sizes.
    auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
    // Starts behind "RIFF", the size and "WAVE", 12 bytes in all, and goes on only while a whole
    // 8-byte chunk header is left. A file too short for one gives an empty result.
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = u32(at + 4);
        if (std::string(b.begin() + long(at), b.begin() + long(at) + 4) == "data") {
            // A chunk that claims more than the file holds is cut at the end of the file.
            const size_t end = std::min(b.size(), at + 8 + size);
            return {b.begin() + long(at) + 8, b.begin() + long(end)};
        }
        // Chunks start at even offsets: a chunk of 5 bytes is followed by a pad byte, so the next
        // header is 8 + 5 + 1 = 14 bytes on.
        at += 8 + size + (size & 1);
    }
    return {};
}

// Strips only the end, so the newlines between several answers stay.
std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// What metaflac says, one answer per line.
std::string Metaflac(const std::string& options, const std::string& file)
{
    std::string out;
    naxtest::Run("metaflac " + options + " " + Quote(file), &out);
    return Trimmed(out);
}

// Gives each test a folder of its own with the sample track, its fragment files and a longer track
// made of pieces. naxconv is run in that folder, so its arguments and result lines carry bare file
// names.
class FlacOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = naxtest::MakeTempDir("flac");
        for (const char* f : {"AF000001.MPP", "AF000001.LVL", "CHIME.TRK"})
            fs::copy_file(naxtest::SourceDir() + "data/sample/" + f, Dir + f);
        // Entries and silence, long enough for several chunks of a parallel decode.
        naxtest::WriteText(Dir + "PIECES.TRK",
                           naxtest::TrackText({{"AF000001", "100", "17"}, {"", "300", "0"}, {"AF000001", "226", "3"}}));
    }

    // flac -t passes, and flac -d gives the WAVE output's sample bytes.
    void ExpectSameSamples(const std::string& flacFile, const std::string& waveFile, const std::string& format)
    {
        // Leaves only this helper when it fails; the calling test goes on with its next case.
        ASSERT_TRUE(fs::exists(Dir + flacFile)) << flacFile;
        // flac -t decodes the whole file and compares the result with the MD5 sum stored in it,
        // which shows the file agrees with itself but not that its samples are the right ones.
        EXPECT_EQ(naxtest::Run("flac -s -t " + Quote(Dir + flacFile)), 0) << flacFile;
        const std::string decoded = Dir + flacFile + ".decoded.wav";
        ASSERT_EQ(naxtest::Run("flac -s -d -f -o " + Quote(decoded) + " " + Quote(Dir + flacFile)), 0);
        // Only the data chunks are compared, as flac and naxconv may write different headers
        // around the same samples.
        const std::vector<uint8_t> expected = DataChunk(Dir + waveFile);
        // Two files without a data chunk would compare as equal.
        EXPECT_FALSE(expected.empty());
        EXPECT_TRUE(DataChunk(decoded) == expected) << flacFile << " and " << waveFile << " differ";
        // One answer per line in the order of the options, so 44100 Hz 16-bit stereo reads
        // "44100\n2\n16".
        EXPECT_EQ(Metaflac("--show-sample-rate --show-channels --show-bps", Dir + flacFile), format);
        fs::remove(decoded);
    }

    std::string Dir;
};

// Runs each decode twice, once to FLAC and once to WAVE with the same options, and compares the
// samples. The endings .FLAC and .Flac show that the letter case of the extension does not matter.
TEST_F(FlacOutputTest, HoldsTheSamplesOfTheWaveOutput)
{
    NAX_REQUIRE_PROGRAM("flac");
    NAX_REQUIRE_PROGRAM("metaflac");
    struct Case {
        std::string FlacArgs; // writes Flac
        std::string Flac;
        std::string WaveArgs; // writes Wave
        std::string Wave;
        std::string Format; // rate, channels, bits as metaflac shows them
    };
    const Case cases[] = {
        {"--flac CHIME.TRK", "CHIME.flac", "CHIME.TRK", "CHIME.WAV", "44100\n2\n16"},
        {"--mono -o m.flac CHIME.TRK", "m.flac", "--mono -o m.WAV CHIME.TRK", "m.WAV", "44100\n1\n16"},
        {"--bits 8 -o b8.FLAC CHIME.TRK", "b8.FLAC", "--bits 8 -o b8.WAV CHIME.TRK", "b8.WAV", "44100\n2\n8"},
        {"--bits 8 --mono -o m8.Flac PIECES.TRK", "m8.Flac", "--bits 8 --mono -o m8.WAV PIECES.TRK", "m8.WAV",
         "44100\n1\n8"},
        // One thread and the default: the same file, byte for byte (below).
        {"-j 1 -o p1.flac PIECES.TRK", "p1.flac", "-j 1 -o p.WAV PIECES.TRK", "p.WAV", "44100\n2\n16"},
        {"-j 4 -o p4.flac PIECES.TRK", "p4.flac", "-o p.WAV PIECES.TRK", "p.WAV", "44100\n2\n16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FlacArgs);
        // -f is needed because the last two cases both write p.WAV.
        auto r = Naxconv("-q -f " + c.FlacArgs, Dir);
        ASSERT_EQ(r.Code, 0) << r.Err;
        EXPECT_NE(r.Out.find(" -> " + c.Flac + ": decoded "), std::string::npos) << r.Out;
        r = Naxconv("-q -f " + c.WaveArgs, Dir);
        ASSERT_EQ(r.Code, 0) << r.Err;
        ExpectSameSamples(c.Flac, c.Wave, c.Format);
    }
    // Equal samples are not enough here: a difference in how the sound is cut into blocks, or in
    // the metadata, would show as well.
    EXPECT_TRUE(naxtest::ReadFile(Dir + "p1.flac") == naxtest::ReadFile(Dir + "p4.flac"));
    // Level 5 packs the chime well below its WAVE size.
    EXPECT_LT(fs::file_size(Dir + "CHIME.flac"), fs::file_size(Dir + "CHIME.WAV") / 2);
}

TEST_F(FlacOutputTest, TheTrackTitleIsTheTitleTag)
{
    NAX_REQUIRE_PROGRAM("metaflac");
    struct Case {
        std::string Title; // in the description
        std::string Tag;   // as metaflac shows it; empty: no tag
    };
    // The literal is split after \xfc because "c" is a hex digit and would be read as part of the
    // escape. That single byte is not valid UTF-8 and has to come out as the pair C3 BC, while the
    // title that is already UTF-8 must not be converted a second time.
    const Case cases[] = {
        {"Morning Chime", "title=Morning Chime"},
        {"", ""},
        {"Caf\xc3\xa9", "title=Caf\xc3\xa9"},  // UTF-8 as it stands
        {"Gl\xfc" "ck", "title=Gl\xc3\xbc" "ck"}, // an 8-bit Latin-1 title, as UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        naxtest::WriteText(Dir + "T.TRK", naxtest::TrackText({{"AF000001", "20"}}, "44", c.Title));
        // T.flac is still there from the case before, so -f has to replace it, tag included.
        auto r = Naxconv("-q -f --flac T.TRK", Dir);
        ASSERT_EQ(r.Code, 0) << r.Err;
        // The name TITLE is matched in any letter case, and metaflac prints the tag as it is
        // stored, "title=...". Without a tag it prints nothing.
        EXPECT_EQ(Metaflac("--show-tag=TITLE", Dir + "T.flac"), c.Tag);
    }
}

TEST_F(FlacOutputTest, BatchesAndFolderTrees)
{
    NAX_REQUIRE_PROGRAM("flac");
    fs::create_directories(Dir + "in/sub");
    // One track at the top and one in a subfolder, each with the fragment beside it.
    for (const char* t : {"in/A.TRK", "in/sub/B.TRK"}) {
        fs::copy_file(Dir + "AF000001.MPP", Dir + fs::path(t).parent_path().string() + "/AF000001.MPP",
                      fs::copy_options::skip_existing);
        naxtest::WriteText(Dir + t, naxtest::TrackText({{"AF000001", "30"}}));
    }
    // The folder given is the root of the tree: in/sub/B.TRK becomes out/sub/B.flac, without the
    // "in".
    auto r = Naxconv("-q --flac -r in --output-dir out", Dir);
    ASSERT_EQ(r.Code, 0) << r.Err;
    for (const char* f : {"out/A.flac", "out/sub/B.flac"}) {
        EXPECT_TRUE(fs::exists(Dir + f)) << f;
        EXPECT_EQ(naxtest::Run("flac -s -t " + Quote(Dir + f)), 0) << f;
    }
    EXPECT_FALSE(fs::exists(Dir + "out/A.WAV"));
    // Beside the inputs, in a batch with an encode: the encode still makes a track.
    fs::copy_file(naxtest::SourceDir() + "data/sample/TONES.WAV", Dir + "TONES.WAV");
    // Without --output-dir each output goes beside its own input, also for in/A.TRK.
    r = Naxconv("-q --flac CHIME.TRK in/A.TRK TONES.WAV", Dir);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find("CHIME.TRK -> CHIME.flac: decoded 229 frames"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("in/A.TRK -> in/A.flac: decoded 30 frames"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("TONES.WAV -> TONES.TRK: encoded"), std::string::npos) << r.Out;
}

TEST_F(FlacOutputTest, TheOutputNameMustFit)
{
    struct Case {
        std::string Args;
        std::string Said;
    };
    // The second case has no --flac, so the extension decides the format and the message offers
    // both endings. With --flac only .flac is left.
    const Case cases[] = {
        {"--flac -o x.WAV CHIME.TRK", "the output of a decode must end in .flac (any letter case)"},
        {"-o x.mp3 CHIME.TRK", "the output of a decode must end in .WAV or .flac (any letter case)"},
        {"--flac --info CHIME.TRK", "--flac"},
        {"--flac --check CHIME.TRK", "--flac"},
        {"--flac -o - CHIME.TRK", "standard output takes a WAVE stream; --flac writes files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args);
        auto r = Naxconv(c.Args, Dir);
        // Exit code 2 is a usage error, told apart from the 1 of a decode that fails.
        EXPECT_EQ(r.Code, 2);
        EXPECT_NE(r.Err.find(c.Said), std::string::npos) << r.Err;
    }
    // The refusal has to come before an output is created.
    EXPECT_FALSE(fs::exists(Dir + "x.WAV"));
    EXPECT_FALSE(fs::exists(Dir + "CHIME.flac"));
}

TEST_F(FlacOutputTest, AnotherNameOnTheTerminalIsAFlacFileToo)
{
    NAX_REQUIRE_PROGRAM("script");
    NAX_REQUIRE_PROGRAM("flac");
    // Eight bytes, which is what the size check below looks for: the file must survive the answer
    // "n".
    naxtest::WriteText(Dir + "CHIME.flac", "precious");
    std::string out;
    // script gives naxconv a terminal, so it asks about the existing file, as -f is not given. The
    // piped answers are "n" to overwriting and then OTHER as the new name, which has to gain .flac
    // by itself. -e passes on naxconv's exit code, and /dev/null takes the transcript.
    const std::string command = "cd " + Quote(Dir) + " && printf 'n\\nOTHER\\n' | script -qec " +
                                Quote(std::string(NAXCONV_PATH) + " -q --flac CHIME.TRK") + " /dev/null";
    EXPECT_EQ(naxtest::Run(command, &out), 0) << out;
    EXPECT_EQ(fs::file_size(Dir + "CHIME.flac"), 8u);
    EXPECT_EQ(naxtest::Run("flac -s -t " + Quote(Dir + "OTHER.flac")), 0) << out;
}

TEST_F(FlacOutputTest, AFailedDecodeLeavesTheDestinationAsItWas)
{
    // A fragment whose first frame has no sync word: no frame is decoded.
    std::vector<uint8_t> fragment = {0x2C, 0x00};
    // The two bytes of the fragment's header and three frames of 420 bytes, 1262 in all, with
    // every frame byte zero.
    fragment.resize(2 + 3 * 420, 0);
    naxtest::WriteFile(Dir + "AF000009.MPP", fragment);
    naxtest::WriteText(Dir + "BAD.TRK", naxtest::TrackText({{"AF000009", "3"}}));
    struct Case {
        std::string Output;
        std::vector<uint8_t> Before; // empty: not there
    };
    // One destination that does not exist yet and one that does: the first must stay absent, the
    // second must keep its three bytes.
    const Case cases[] = {{"BAD.flac", {}}, {"old.flac", {'o', 'l', 'd'}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Output);
        if (!c.Before.empty())
            naxtest::WriteFile(Dir + c.Output, c.Before);
        // -f allows old.flac to be replaced, so it survives only if the new output takes its place
        // after a decode that worked.
        auto r = Naxconv("-q -f -o " + c.Output + " BAD.TRK", Dir);
        EXPECT_EQ(r.Code, 1);
        EXPECT_NE(r.Out.find(nax::CliMessages::NothingWritten), std::string::npos) << r.Out;
        if (c.Before.empty())
            EXPECT_FALSE(fs::exists(Dir + c.Output));
        else
            EXPECT_TRUE(naxtest::ReadFile(Dir + c.Output) == c.Before);
    }
    // Outputs in progress carry ".part" in their names; none may be left behind after the failure.
    for (const auto& e : fs::directory_iterator(Dir))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

} // namespace
