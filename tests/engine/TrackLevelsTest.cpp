// Level envelopes: the words of the level files for each entry's frames,
// zero for silence, and the levels of decoded frames where a level file is
// missing; and the in-memory decoder against a decode run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "EngineFixtures.h"
#include "TrackText.h"
#include "engine/TrackDecoder.h"
#include "engine/TrackLevels.h"

using namespace nax;

namespace {

naxtest::TrackEntry Entry(const std::string& stem, int frames, int start)
{
    return {stem, std::to_string(frames), std::to_string(start)};
}

// A level file whose word k is 0x100 * (k + 1) + k, so every frame's word
// tells which frame of the fragment it belongs to.
void WriteCountingLevels(const std::string& path, int words)
{
    std::vector<uint8_t> b;
    for (int k = 0; k < words; ++k) {
        b.push_back(static_cast<uint8_t>(k));
        b.push_back(static_cast<uint8_t>(k + 1));
    }
    naxtest::WriteFile(path, b);
}

uint16_t Counting(int k)
{
    return static_cast<uint16_t>((k + 1) << 8 | k);
}

TEST(TrackLevelsTest, EntriesTakeTheWordsFromTheirStartFrame)
{
    const std::string dir = naxtest::MakeTempDir("levels");
    naxtest::WriteFile(dir + "AF000001.MPP", std::vector<uint8_t>(2 + 420 * 20, 0));
    naxtest::WriteFile(dir + "AF000002.MPP", std::vector<uint8_t>(2 + 420 * 20, 0));
    naxtest::WriteFile(dir + "AF000003.MPP", std::vector<uint8_t>(2 + 420 * 20, 0));
    WriteCountingLevels(dir + "AF000001.LVL", 20);
    WriteCountingLevels(dir + "af000003.lvl", 6); // lower case, and 2 words short
    // AF000002 has no level file.
    naxtest::WriteText(dir + "T.TRK", naxtest::TrackText({Entry("AF000001", 4, 5), Entry("", 3, 0), Entry("AF000001", 2, 0),
                                                   Entry("AF000002", 2, 0), Entry("AF000003", 4, 4)}));
    TTrackReport report = InspectTrack(dir + "T.TRK");
    ASSERT_TRUE(report.Ok) << (report.Problems.empty() ? "" : report.Problems[0].Text);
    ASSERT_EQ(report.Frames, 15);

    TLevelEnvelope env = ReadLevelWords(report);
    const std::vector<uint16_t> words = {Counting(5), Counting(6), Counting(7), Counting(8), 0, 0, 0,
                                         Counting(0), Counting(1), 0, 0, Counting(4), Counting(5), 0, 0};
    const std::vector<uint8_t> known = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0};
    EXPECT_EQ(env.Words, words);
    EXPECT_EQ(env.Known, known);
    EXPECT_EQ(env.Unknown, 4);

    // Columns take the largest level per channel of their frames.
    TLevelEnvelope small;
    small.Words = {0x0102, 0x0301, 0x0000, 0x00FF};
    small.Known = {1, 1, 1, 1};
    EXPECT_EQ(EnvelopeColumns(small, 2), (std::vector<uint16_t>{0x0302, 0x00FF}));
    EXPECT_EQ(EnvelopeColumns(small, 8).size(), 8u);
    EXPECT_EQ(EnvelopeColumns(small, 8)[7], 0x00FF);
}

// The shipped sample was encoded by this system: its level file holds the
// encoder's input peaks. The decoded frames' peaks, one frame on for the
// filter banks' delay, come close to them.
TEST(TrackLevelsTest, DecodedPeaksAgreeWithTheEncodersLevels)
{
    const std::string track = naxtest::SourceDir() + "data/sample/CHIME.TRK";
    TTrackReport report = InspectTrack(track);
    ASSERT_TRUE(report.Ok);
    TLevelEnvelope fromFile = ReadLevelWords(report);
    ASSERT_EQ(fromFile.Unknown, 0);

    TLevelEnvelope decoded = fromFile;
    std::fill(decoded.Known.begin(), decoded.Known.end(), 0);
    decoded.Unknown = report.Frames;
    ASSERT_TRUE(FillDecodedLevels(track, decoded, {naxtest::CoefficientFile()}));
    ASSERT_EQ(decoded.Unknown, 0);

    int worst = 0;
    long sum = 0;
    int within2 = 0;
    for (size_t i = 0; i < fromFile.Words.size(); ++i)
        for (int ch = 0; ch < 2; ++ch) {
            int a = ch ? RightLevel(fromFile.Words[i]) : LeftLevel(fromFile.Words[i]);
            int b = ch ? RightLevel(decoded.Words[i]) : LeftLevel(decoded.Words[i]);
            worst = std::max(worst, std::abs(a - b));
            sum += std::abs(a - b);
            within2 += std::abs(a - b) <= 2;
        }
    const double values = 2.0 * static_cast<double>(fromFile.Words.size());
    std::printf("decoded vs level file: worst %d, mean %.3f, within 2 levels %.1f%%\n", worst,
                static_cast<double>(sum) / values, 100.0 * within2 / values);
    EXPECT_LE(worst, 24);
    EXPECT_LE(static_cast<double>(sum) / values, 0.5);
    EXPECT_GE(within2 / values, 0.95);
}

// The decoder's bytes are a decode run's WAVE data, from the start and
// from a later frame.
TEST(TrackLevelsTest, DecoderGivesTheDecodeRunsSamples)
{
    naxtest::RecordingUserInterface ui;
    const std::string dir = naxtest::MakeTempDir("decoder");
    TZelkConvertor conv(ui, {naxtest::CoefficientFile()});
    conv.SetTrackName(naxtest::SourceDir() + "data/sample/CHIME.TRK");
    conv.SetWaveName(dir + "CHIME.WAV");
    conv.Decode();
    std::vector<uint8_t> wave = naxtest::ReadFile(dir + "CHIME.WAV");
    ASSERT_EQ(wave.size(), 44u + 229u * 1536u);

    TTrackDecoder decoder({naxtest::CoefficientFile()});
    ASSERT_TRUE(decoder.Open(naxtest::SourceDir() + "data/sample/CHIME.TRK"));
    EXPECT_EQ(decoder.FrameCount(), 229);
    EXPECT_EQ(decoder.SampleRate(), 44100);
    std::vector<uint8_t> bytes;
    while (decoder.NextFrame())
        bytes.insert(bytes.end(), decoder.PcmBytes(), decoder.PcmBytes() + 1536);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), wave.begin() + 44, wave.end()));
    EXPECT_EQ(bytes.size(), 229u * 1536u);

    // From frame 100 on: after two frames of warm-up the history is the
    // run's to within rounding.
    ASSERT_TRUE(decoder.Open(naxtest::SourceDir() + "data/sample/CHIME.TRK", 100));
    EXPECT_EQ(decoder.Position(), 100);
    ASSERT_TRUE(decoder.NextFrame());
    const uint8_t* run = wave.data() + 44 + 100 * 1536;
    const uint8_t* got = decoder.PcmBytes();
    int worst = 0;
    for (int i = 0; i < 768; ++i) {
        int a = static_cast<int16_t>(run[2 * i] | run[2 * i + 1] << 8);
        int b = static_cast<int16_t>(got[2 * i] | got[2 * i + 1] << 8);
        worst = std::max(worst, std::abs(a - b));
    }
    EXPECT_LE(worst, 1);
}

} // namespace
