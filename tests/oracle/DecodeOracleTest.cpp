// Our decoder against two Layer I decoders nobody here wrote, on random
// valid frames: every sample within 2 LSB of both (the full-accuracy limit
// of ISO 11172-4).
#include <cstdlib>
#include <iostream>

#include <gtest/gtest.h>

#include "OracleSupport.h"
#include "TestSupport.h"

namespace {

constexpr int MaxDifference = 2;

// The seed can be changed from outside to explore further; the default is
// fixed so that a failure repeats.
unsigned Seed()
{
    const char* s = std::getenv("NAX_ORACLE_SEED");
    return s && *s ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : 20240611u;
}

TEST(DecodeOracle, RandomFramesDecodeAsFfmpegAndMpg123Do)
{
    NAX_REQUIRE_PROGRAM("ffmpeg");
    NAX_REQUIRE_PROGRAM("mpg123");

    constexpr int FrameCount = 400;
    std::mt19937 rng(Seed());
    oracle::FrameCoverage coverage;
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < FrameCount; ++i) {
        int kind = std::uniform_int_distribution<int>(0, 9)(rng);
        if (kind == 0) {
            frames.push_back(oracle::SilentFrame());
            ++coverage.Silent;
        } else {
            frames.push_back(oracle::RandomFrame(rng, kind <= 3, coverage));
        }
    }
    // The frames cover what they are meant to.
    for (int ch = 0; ch < 2; ++ch)
        for (int a = 0; a < 15; ++a)
            ASSERT_GT(coverage.AllocationSeen[ch][a], 0) << "allocation code " << a << " channel " << ch;
    for (int i = 0; i < 63; ++i)
        ASSERT_GT(coverage.ScaleIndexSeen[i], 0) << "scale factor index " << i;
    ASSERT_GT(coverage.Silent, 0);
    ASSERT_GT(coverage.Padded, 0);
    ASSERT_GT(coverage.AllOnesCodes, 0);

    oracle::ScratchDir scratch("decode-oracle");
    const std::string& dir = scratch.Path;
    std::string track = oracle::WriteTrack(dir, "RANDOM.TRK", frames);
    std::string stream = dir + "random.mp1";
    naxtest::WriteFile(stream, oracle::StandardStream(frames));

    ASSERT_TRUE(oracle::DecodeWithConverter(track, dir + "RANDOM.WAV"));
    oracle::Wave ours = oracle::ReadWave(dir + "RANDOM.WAV");
    ASSERT_TRUE(ours.Ok);
    EXPECT_EQ(ours.Channels, 2);
    EXPECT_EQ(ours.Rate, 44100);
    EXPECT_EQ(ours.Bits, 16);
    std::vector<int16_t> ffmpeg = oracle::DecodeWithFfmpeg(stream);
    std::vector<int16_t> mpg123 = oracle::DecodeWithMpg123(stream);

    const size_t expected = static_cast<size_t>(FrameCount) * oracle::SamplesPerFrame * 2;
    ASSERT_EQ(ours.Samples.size(), expected);
    ASSERT_EQ(ffmpeg.size(), expected);
    ASSERT_EQ(mpg123.size(), expected);

    // The two outside decoders agree with each other on the cut stream,
    // which shows the stream is what they expect; then ours with each. All
    // three start with the first frame: no offset between them.
    oracle::Difference outside = oracle::Compare(ffmpeg, mpg123);
    oracle::Difference vsFfmpeg = oracle::Compare(ours.Samples, ffmpeg);
    oracle::Difference vsMpg123 = oracle::Compare(ours.Samples, mpg123);
    std::cout << "[ oracle ] " << FrameCount << " random frames (" << coverage.Silent << " silent, " << coverage.Padded
              << " padded, " << coverage.AllOnesCodes << " all-ones codes), seed " << Seed() << "\n"
              << "[ oracle ] ours vs ffmpeg mp1float: " << oracle::Describe(vsFfmpeg) << "\n"
              << "[ oracle ] ours vs mpg123:          " << oracle::Describe(vsMpg123) << "\n"
              << "[ oracle ] ffmpeg vs mpg123:        " << oracle::Describe(outside) << "\n";
    EXPECT_LE(outside.Max, MaxDifference) << oracle::Describe(outside);
    EXPECT_LE(vsFfmpeg.Max, MaxDifference) << oracle::Describe(vsFfmpeg);
    EXPECT_LE(vsMpg123.Max, MaxDifference) << oracle::Describe(vsMpg123);
}

} // namespace
