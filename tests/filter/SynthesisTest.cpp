// The synthesis filter bank: against the direct form over many frames, its
// rounding and clipping, the impulse response, channel independence and
// the history reset.
#include <gtest/gtest.h>

#include <cmath>

#include "FilterFixtures.h"
#include "ZelkFilterTestPeer.h"

using FilterPeer = nax::TZelkFilterTestPeer;

using filtertest::Bits;
using filtertest::LoadedFilter;
using filtertest::RandomBlock;
using filtertest::ReferenceSynthesis;

namespace {

// Runs frames through the filter and the direct form side by side; every
// PCM value and every V entry must agree bit for bit.
void ExpectSameAsDirectForm(LoadedFilter& lf, int frames, unsigned seed)
{
    std::mt19937 rng(seed);
    // The reference starts with V all zero, so the filter's history must be zero too when this
    // helper is called.
    ReferenceSynthesis ref;
    for (int frame = 0; frame < frames; ++frame) {
        RandomBlock(lf.block, rng);
        // Every tenth frame is silent, so zero input is also tested against a history that still
        // holds sound.
        if (frame % 10 == 9)
            lf.block.Samples.fill(0.0);
        lf.filter.ProcessFrame();
        ref.Frame(lf.filter, lf.block);
        // A failed ASSERT leaves only this helper, so a test that calls it twice still makes the
        // second run.
        for (int i = 0; i < 768; ++i)
            ASSERT_EQ(FilterPeer::PCMSamples(lf.filter)[i], ref.PCM[i]) << "frame " << frame << " value " << i;
        for (int h = 0; h < 2; ++h)
            for (int k = 0; k < 1024; ++k)
                ASSERT_EQ(Bits(lf.filter.HistoryValue(h, k)), Bits(ref.V[h][k]))
                    << "frame " << frame << " channel " << h << " V[" << k << "]";
    }
}

} // namespace

TEST(Synthesis, BitIdenticalToDirectFormOverConsecutiveFrames)
{
    LoadedFilter lf;
    ASSERT_TRUE(lf.filter.CoefficientsLoaded());
    ASSERT_LT(FilterPeer::SynthesisRowCount(lf.filter), 64); // the shortened product runs
    ExpectSameAsDirectForm(lf, 300, 1234);
}

TEST(Synthesis, BitIdenticalWhenNoRowRepeats)
{
    LoadedFilter lf;
    // Disturb one entry of every row so that no row repeats another.
    auto& matrix = FilterPeer::CosineMatrix(lf.filter);
    // Each row gets one entry moved up to the next double. That is enough to break the exact
    // equalities between rows while leaving the matrix practically the same.
    for (int i = 0; i < 64; ++i)
        matrix[i][i % 32] = std::nextafter(matrix[i][i % 32], 2.0);
    // The search for repeated rows is done here, so it must run again after the matrix is edited;
    // otherwise the kernel would go on using the old row set.
    lf.filter.PrepareMatrixKernels();
    ASSERT_EQ(FilterPeer::SynthesisRowCount(lf.filter), 64);
    ExpectSameAsDirectForm(lf, 60, 99);
}

TEST(Synthesis, BitIdenticalWithOtherWindowAndAfterReset)
{
    LoadedFilter lf;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> w(-2.0, 2.0);
    // Random weights have none of the regularity of the real window, so a kernel that relied on it
    // would differ from the direct form.
    for (double& x : FilterPeer::SynthesisWindow(lf.filter))
        x = w(rng);
    ExpectSameAsDirectForm(lf, 40, 7);
    // The second call builds a new reference with an empty V, so the filter must be emptied as
    // well or the first frames would disagree.
    lf.filter.ResetHistory();
    ExpectSameAsDirectForm(lf, 40, 8);
}

TEST(Synthesis, SilenceGivesZeros)
{
    LoadedFilter lf;
    // A nonzero leftover shows that silence is really written out, not just left in place.
    FilterPeer::PCMSamples(lf.filter)[5] = 77;
    lf.filter.ProcessFrame();
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(FilterPeer::PCMSamples(lf.filter)[i], 0) << i;
}

// A scaled sum is set up directly: with a silent block and a window that is
// 1.0 at position 32 + t only, output t of the slot is V[96 + t] after the
// shift, that is V[32 + t] before it.
TEST(Synthesis, RoundsHalfToEvenThenClips)
{
    LoadedFilter lf;
    nax::TZelkFilter& f = lf.filter;
    struct Case {
        double scaled;
        int32_t pcm;
    };
    const Case cases[] = {{0.5, 0},         {1.5, 2},          {2.5, 2},          {-0.5, 0},        {-1.5, -2},
                          {-2.5, -2},       {3.5, 4},          {0.49999999, 0},   {-0.50000001, -1}, {40000.0, 32767},
                          {-40000.0, -32768}, {32767.5, 32767}, {32766.5, 32766}, {-32768.5, -32768}, {-32767.5, -32768},
                          {1e300, 32767},   {-1e300, -32768},  {12345.0, 12345},  {0.0, 0},          {-0.0, 0}};
    // One slot has 32 outputs per channel, and each case takes one of them.
    static_assert(sizeof cases / sizeof cases[0] <= 32);
    std::fill(std::begin(FilterPeer::SynthesisWindow(f)), std::end(FilterPeer::SynthesisWindow(f)), 0.0);
    int t = 0;
    for (const Case& c : cases) {
        FilterPeer::SynthesisWindow(f)[32 + t] = 1.0;
        // Dividing by a power of two and multiplying by it again later loses nothing, so the sum
        // before rounding is exactly the listed value. Indexing from 32 + t without an offset
        // works because no slot has run yet.
        FilterPeer::HistoryLeft(f)[32 + t] = c.scaled / 32768.0;
        FilterPeer::HistoryRight(f)[32 + t] = c.scaled / 32768.0;
        ++t;
    }
    // The silent block adds only zeros to V, so the outputs depend on the planted values alone.
    f.SynthesizeSlot(0);
    t = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(FilterPeer::PCMSamples(f)[2 * t], c.pcm) << c.scaled;
        EXPECT_EQ(FilterPeer::PCMSamples(f)[2 * t + 1], c.pcm) << c.scaled;
        ++t;
    }
}

TEST(Synthesis, RoundingMatchesNearbyint)
{
    LoadedFilter lf;
    nax::TZelkFilter& f = lf.filter;
    std::fill(std::begin(FilterPeer::SynthesisWindow(f)), std::end(FilterPeer::SynthesisWindow(f)), 0.0);
    for (int t = 0; t < 32; ++t)
        FilterPeer::SynthesisWindow(f)[32 + t] = 1.0;
    std::mt19937 rng(3);
    // The range goes beyond 16 bits on both sides, so some of the values are clipped as well as
    // rounded.
    std::uniform_int_distribution<int> whole(-34000, 34000);
    std::uniform_int_distribution<int> frac(0, 7);
    std::uniform_real_distribution<double> any(-1.0, 1.0);
    // V is a ring whose start moves with each slot, so the planted index is taken from HistoryBase
    // and wrapped with 1023.
    for (int round = 0; round < 500; ++round) {
        double scaled[32];
        for (int t = 0; t < 32; ++t) {
            // Exact halves, quarters and arbitrary fractions.
            scaled[t] = whole(rng) + (t % 2 ? frac(rng) / 8.0 : any(rng));
            // Place it where the next slot's window reads it (V[32 + t] before the shift).
            FilterPeer::HistoryLeft(f)[(FilterPeer::HistoryBase(f) + 32 + t) & 1023] = scaled[t] / 32768.0;
            FilterPeer::HistoryRight(f)[(FilterPeer::HistoryBase(f) + 32 + t) & 1023] = 0.0;
        }
        f.SynthesizeSlot(0);
        for (int t = 0; t < 32; ++t) {
            double p = std::nearbyint(scaled[t]);
            p = std::min(32767.0, std::max(-32768.0, p));
            ASSERT_EQ(FilterPeer::PCMSamples(f)[2 * t], static_cast<int32_t>(p)) << scaled[t];
        }
    }
}

// V holds 1024 values and each slot brings in 64, so an impulse in the first slot lasts for 16
// slots, or 512 samples per channel. Three frames are 36 slots, enough for it to leave V
// altogether.
TEST(Synthesis, ImpulseResponseSpansSixteenSlots)
{
    LoadedFilter lf;
    nax::TZelkFilter& f = lf.filter;
    lf.block.At(0, 0, 3) = 1.0;
    lf.block.At(1, 0, 20) = 1.0;
    int32_t out[3 * 768];
    for (int frame = 0; frame < 3; ++frame) {
        f.ProcessFrame();
        std::copy(FilterPeer::PCMSamples(f), FilterPeer::PCMSamples(f) + 768, out + 768 * frame);
        // Clearing the block after the first frame makes the input a single impulse instead of a
        // repeated one.
        lf.block.Samples.fill(0.0);
    }
    for (int h = 0; h < 2; ++h) {
        SCOPED_TRACE(h);
        int last = -1;
        for (int n = 0; n < 3 * 384; ++n)
            if (out[2 * n + h] != 0)
                last = n;
        // Nonzero into the sixteenth slot, silent from sample 512 on.
        EXPECT_GE(last, 480);
        EXPECT_LT(last, 512);
    }
    // The impulse has left the V vector.
    for (int k = 0; k < 1024; ++k)
        ASSERT_TRUE(f.HistoryValue(0, k) == 0.0 && f.HistoryValue(1, k) == 0.0) << k;
}

// The left channel fills the first 384 values of a block and the right channel the rest. Each is
// silenced in turn: the silent side must give zeros, and the other side the same samples as when
// both play.
TEST(Synthesis, ChannelsAreIndependent)
{
    std::mt19937 rng(11);
    LoadedFilter both;
    LoadedFilter leftOnly;
    LoadedFilter rightOnly;
    for (int frame = 0; frame < 20; ++frame) {
        RandomBlock(both.block, rng);
        leftOnly.block = both.block;
        rightOnly.block = both.block;
        std::fill(leftOnly.block.Samples.begin() + 384, leftOnly.block.Samples.end(), 0.0);
        std::fill(rightOnly.block.Samples.begin(), rightOnly.block.Samples.begin() + 384, 0.0);
        both.filter.ProcessFrame();
        leftOnly.filter.ProcessFrame();
        rightOnly.filter.ProcessFrame();
        for (int n = 0; n < 384; ++n) {
            ASSERT_EQ(FilterPeer::PCMSamples(leftOnly.filter)[2 * n + 1], 0);
            ASSERT_EQ(FilterPeer::PCMSamples(rightOnly.filter)[2 * n], 0);
            ASSERT_EQ(FilterPeer::PCMSamples(both.filter)[2 * n], FilterPeer::PCMSamples(leftOnly.filter)[2 * n]);
            ASSERT_EQ(FilterPeer::PCMSamples(both.filter)[2 * n + 1],
                      FilterPeer::PCMSamples(rightOnly.filter)[2 * n + 1]);
        }
    }
}

// After five frames and a reset, a used filter must match a new one on five other frames. Without
// the reset V would still hold earlier sound, which reaches over 16 slots and so beyond the first
// frame of 12.
TEST(Synthesis, ResetHistoryMakesRunsIndependent)
{
    std::mt19937 rng(21);
    std::vector<nax::TSubbandBlock> first(5);
    std::vector<nax::TSubbandBlock> second(5);
    for (auto& b : first)
        RandomBlock(b, rng);
    for (auto& b : second)
        RandomBlock(b, rng);

    LoadedFilter used;
    for (auto& b : first) {
        used.block = b;
        used.filter.ProcessFrame();
    }
    used.filter.ResetHistory();
    LoadedFilter fresh;
    for (auto& b : second) {
        used.block = b;
        fresh.block = b;
        used.filter.ProcessFrame();
        fresh.filter.ProcessFrame();
        const int32_t* usedPcm = FilterPeer::PCMSamples(used.filter);
        ASSERT_TRUE(std::equal(usedPcm, usedPcm + 768, FilterPeer::PCMSamples(fresh.filter)));
    }
}
