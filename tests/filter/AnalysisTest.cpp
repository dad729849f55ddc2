// The analysis filter bank with its interpolators and the peak meter.
#include <gtest/gtest.h>

#include "FilterFixtures.h"
#include "wave/RiffStream.h"
#include "ZelkFilterTestPeer.h"

using FilterPeer = nax::TZelkFilterTestPeer;

using filtertest::Bits;
using filtertest::LoadedFilter;
using filtertest::ReferenceAnalysis;

namespace {

// A loaded filter switched to analysis. A test fills the filter's PCM samples, or a wave buffer
// that TakeWaveBuffer takes in, calls ProcessFrame and reads the result from block and PeakLevels.
// The histories carry over from frame to frame, so the tests that compare signals depend on the
// order of the frames.
struct AnalysisFilter : LoadedFilter {
    AnalysisFilter() { filter.SetFilterType(nax::ftAnalysis); }
};

// Fills one frame of 384 interleaved pairs. For a factor of 2 or 4 just every second or fourth
// pair carries a signal and the ones between are zero, the form the interpolators expect.
void RandomPCM(int32_t* pcm, std::mt19937& rng, int factor)
{
    // The range grows with the factor to make up for the inserted zeros: the taps add up to about
    // 1 (135/128 and 130/128), so a signal present in one pair of four would otherwise come out at
    // a quarter. Values beyond 131071 also exercise the limit of the peak meter.
    std::uniform_int_distribution<int32_t> value(-131072 * factor, 131072 * factor);
    std::uniform_int_distribution<int> pick(0, 15);
    for (int n = 0; n < 384; ++n) {
        bool inserted = n % factor != 0;
        for (int h = 0; h < 2; ++h)
            pcm[2 * n + h] = inserted || pick(rng) == 0 ? 0 : value(rng);
    }
}

} // namespace

TEST(Analysis, BitIdenticalToDirectFormAtEachRate)
{
    struct Mode {
        bool up2;
        bool up4;
        int factor;
    };
    for (Mode m : {Mode{false, false, 1}, Mode{true, false, 2}, Mode{false, true, 4}}) {
        SCOPED_TRACE(m.factor);
        AnalysisFilter af;
        nax::TZelkFilter& f = af.filter;
        ReferenceAnalysis ref;
        std::mt19937 rng(77 + m.factor);
        for (int frame = 0; frame < 120; ++frame) {
            RandomPCM(FilterPeer::PCMSamples(f), rng, m.factor);
            // Frames 12, 25, 38 and so on are silent, so the output there comes from the history
            // alone.
            if (frame % 13 == 12)
                std::fill(std::begin(FilterPeer::PCMSamples(f)), std::end(FilterPeer::PCMSamples(f)), 0);
            FilterPeer::Upsample2(f) = m.up2;
            FilterPeer::Upsample4(f) = m.up4;
            int32_t pcm[768];
            // The reference must work on the input as it was before ProcessFrame, whatever the
            // filter leaves in its buffer.
            std::copy(FilterPeer::PCMSamples(f), FilterPeer::PCMSamples(f) + 768, pcm);
            f.ProcessFrame();
            ref.Frame(f, pcm, m.up2, m.up4);
            // Equality is exact. Floating-point sums depend on the order of the additions, so
            // merely regrouping a sum in the filter can fail this test.
            for (int i = 0; i < 768; ++i)
                ASSERT_EQ(Bits(af.block[i]), Bits(ref.Out[i])) << "frame " << frame << " value " << i;
            // The state is compared as well as the output, so a wrong history entry is found in
            // the frame where it arises and not when it first becomes audible.
            for (int h = 0; h < 2; ++h)
                for (int k = 0; k < 512; ++k)
                    ASSERT_EQ(Bits(f.HistoryValue(h, k)), Bits(ref.X[h][k])) << "frame " << frame << " X[" << k << "]";
            for (int k = 0; k < 20; ++k) {
                ASSERT_EQ(Bits(FilterPeer::InterpolatorLeft(f)[k]), Bits(ref.D[0][k]));
                ASSERT_EQ(Bits(FilterPeer::InterpolatorRight(f)[k]), Bits(ref.D[1][k]));
            }
            ASSERT_EQ(FilterPeer::PeakLeft(f), ref.PeakLeft);
            ASSERT_EQ(FilterPeer::PeakRight(f), ref.PeakRight);
        }
    }
}

TEST(Analysis, SilenceGivesZeroBlockAndLevel)
{
    AnalysisFilter af;
    // A stale value: the filter has to write the zeros, not just leave the block alone.
    af.block[100] = 3.0;
    af.filter.ProcessFrame();
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(af.block[i], 0.0) << i;
    EXPECT_EQ(af.filter.PeakLevels(), 0);
}

TEST(Interpolator, ImpulseResponsesAreTheTaps)
{
    const int tap2[17] = {-2, -2, 4, 8, -1, -12, 2, 40, 61, 40, 2, -12, -1, 8, 4, -2, -2};
    const int tap4[19] = {-1, -2, -4, -4, -2, 4, 12, 20, 27, 30, 27, 20, 12, 4, -2, -4, -4, -2, -1};
    for (int factor : {2, 4}) {
        SCOPED_TRACE(factor);
        AnalysisFilter af;
        nax::TZelkFilter& f = af.filter;
        FilterPeer::Upsample2(f) = factor == 2;
        FilterPeer::Upsample4(f) = factor == 4;
        const int* taps = factor == 2 ? tap2 : tap4;
        const int n = factor == 2 ? 17 : 19;
        // The impulse itself gives 0: a sample reaches the first tap one call later. The next 17
        // or 19 calls give the taps in order, and the one after that gives 0 again because the
        // impulse has left the line.
        EXPECT_EQ(f.InterpolateLeft(1.0), 0.0);
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(f.InterpolateLeft(0.0), taps[k] / 128.0) << k;
        EXPECT_EQ(f.InterpolateLeft(0.0), 0.0);
        // The right channel has its own delay line.
        EXPECT_EQ(f.InterpolateRight(0.0), 0.0);
    }
}

TEST(Interpolator, PassesThroughWithoutFlags)
{
    AnalysisFilter af;
    nax::TZelkFilter& f = af.filter;
    // Nonzero marks in the delay line: any use of it would alter the result, and any shift would
    // alter the marks checked at the end.
    for (int k = 0; k < 20; ++k)
        FilterPeer::InterpolatorLeft(f)[k] = k + 1.0;
    EXPECT_EQ(f.InterpolateLeft(0.75), 0.75);
    EXPECT_EQ(f.InterpolateRight(-0.5), -0.5);
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(FilterPeer::InterpolatorLeft(f)[k], k + 1.0);
}

TEST(PeakLevels, FromTheFramePeaks)
{
    AnalysisFilter af;
    nax::TZelkFilter& f = af.filter;
    struct Case {
        int32_t left;
        int32_t right;
        uint16_t levels;
    };
    // The low byte is the left level and the high byte the right. Each is the largest magnitude,
    // limited to 131071, divided by 512 and rounded down: 65536 gives 128, 511 gives 0, 512 gives
    // 1 (256 in the high byte), and 262144 is limited and gives 255.
    const Case cases[] = {{65536, 0, 128},           {131072, 0, 255},        {131068, 131072, 255 * 256 + 255},
                          {-131072, 511, 255},       {511, 512, 256},         {262144, -262144, 255 * 256 + 255},
                          {0, -65536, 128 * 256}};
    for (const Case& c : cases) {
        std::fill(std::begin(FilterPeer::PCMSamples(f)), std::end(FilterPeer::PCMSamples(f)), 0);
        // The peak on the last pair of the frame counts.
        FilterPeer::PCMSamples(f)[766] = c.left;
        FilterPeer::PCMSamples(f)[767] = c.right;
        f.ProcessFrame();
        EXPECT_EQ(f.PeakLevels(), c.levels) << c.left << " " << c.right;
        EXPECT_LE(FilterPeer::PeakLeft(f), 131071);
        EXPECT_LE(FilterPeer::PeakRight(f), 131071);
    }
    // The next frame starts from zero again.
    std::fill(std::begin(FilterPeer::PCMSamples(f)), std::end(FilterPeer::PCMSamples(f)), 0);
    // 1024 / 512 = 2. The last case left 128 in the right byte, which would still be there if the
    // peaks were held over.
    FilterPeer::PCMSamples(f)[0] = 1024;
    f.ProcessFrame();
    EXPECT_EQ(f.PeakLevels(), 2);
}

TEST(Analysis, SameInputSameBlocksAfterReset)
{
    AnalysisFilter af;
    nax::TZelkFilter& f = af.filter;
    std::mt19937 rng(4);
    std::vector<std::vector<int32_t>> frames(6, std::vector<int32_t>(768));
    for (auto& fr : frames)
        RandomPCM(fr.data(), rng, 2);
    std::vector<std::array<double, 768>> firstRun;
    for (int run = 0; run < 2; ++run) {
        // Without this the second run would begin with the tail of the sixth frame in its history
        // and differ from the first block on.
        f.ResetHistory();
        for (size_t i = 0; i < frames.size(); ++i) {
            std::copy(frames[i].begin(), frames[i].end(), FilterPeer::PCMSamples(f));
            FilterPeer::Upsample2(f) = true;
            f.ProcessFrame();
            if (run == 0)
                firstRun.push_back(af.block.Samples);
            else
                ASSERT_EQ(firstRun[i], af.block.Samples) << i;
        }
    }
}

TEST(PeakLevels, OfWaveSamplesAtEachRate)
{
    struct Case {
        int32_t rate, bits;
        int sample; // the largest left sample; right is silent
        uint16_t levels;
    };
    // 16-bit samples count four times: 16384 * 4 / 512 = 128. Lower rates add their factor, so
    // 4096 at 11025 Hz gives 4096 * 4 * 4 / 512 = 128 too. 8-bit samples are centred on 128 and
    // count 1024 times: (255 - 128) * 1024 / 512 = 254, while 0 reaches the limit and gives 255.
    const Case cases[] = {{44100, 16, 16384, 128}, {44100, 16, -16384, 128}, {22050, 16, 16384, 255},
                          {11025, 16, 8192, 255},  {11025, 16, 4096, 128},   {44100, 16, -32768, 255},
                          {44100, 16, 32767, 255}, {44100, 8, 255, 254},     {44100, 8, 0, 255},
                          {44100, 8, 128, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.bits << " " << c.sample);
        AnalysisFilter af;
        nax::TZelkFilter& f = af.filter;
        const int32_t count = nax::WaveFrameBytes(c.rate, 2, c.bits);
        // Silence is 0 in 16-bit data but 128 in 8-bit data.
        std::fill(std::begin(FilterPeer::WaveBuffer16(f)), std::end(FilterPeer::WaveBuffer16(f)), 0);
        std::fill(std::begin(FilterPeer::WaveBuffer8(f)), std::end(FilterPeer::WaveBuffer8(f)), 128);
        // On the last pair of the frame's data.
        const int last = count / (c.bits / 8) - 2;
        // The index counts samples, not bytes: 1536 bytes of 16 bits give 766, the left sample of
        // the last pair, and 384 bytes at 11025 Hz give 190.
        if (c.bits == 16)
            FilterPeer::WaveBuffer16(f)[last] = static_cast<int16_t>(c.sample);
        else
            FilterPeer::WaveBuffer8(f)[last] = static_cast<uint8_t>(c.sample);
        f.TakeWaveBuffer(c.rate, 2, c.bits, count);
        f.ProcessFrame();
        EXPECT_EQ(f.PeakLevels(), c.levels);
    }
}
