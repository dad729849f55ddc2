// Adaptive bit allocation: its tables, the budget, the hold counters over
// several frames and the order of the greedy hand-out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "CodingFixtures.h"
#include "coding/Allocator.h"

using namespace nax;

namespace {

struct AllocatorFixture {
    CodingTables Tables;
    TSubbandBlock Block;
    TAllocator Allocator{Tables, Block};

    // Every slot of the sub-band at +-amplitude.
    void Square(int ch, int k, double amplitude)
    {
        for (int s = 0; s < Slots; ++s)
            Block.At(ch, s, k) = (s % 2 == 0) ? amplitude : -amplitude;
    }
    std::vector<int> Row(int ch) const
    {
        return std::vector<int>(Tables.Allocation[ch], Tables.Allocation[ch] + Subbands);
    }
};

double Edge(int k, bool upper)
{
    return upper ? (k + 1) * 689.0625 : (k == 0 ? 20.0 : k * 689.0625);
}

} // namespace

TEST(Allocator, Tables)
{
    AllocatorFixture x;
    const TAllocator& a = x.Allocator;
    EXPECT_NEAR(a.QuietScale, 2.4253192e-12, 1e-19);
    EXPECT_NEAR(a.SilenceLevel, 4.8506384e-12, 1e-19);
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 32; ++k) {
            EXPECT_EQ(a.AudibleHold[ch][k], 0);
            EXPECT_EQ(a.SilenceHold[ch][k], 5);
        }

    auto terhardt = [](double f) {
        const double x = std::max(f / 1000.0, 0.02);
        return std::min(60.0, 3.64 * std::pow(x, -0.8) - 6.5 * std::exp(-0.6 * (x - 3.3) * (x - 3.3)) +
                                  0.001 * std::pow(x, 4.0) + 5.0);
    };
    EXPECT_EQ(TAllocator::ThresholdInQuiet(3300.0), 0.019115056);
    EXPECT_NEAR(TAllocator::ThresholdInQuiet(3300.000001), 0.019115056, 1e-9); // the formula's value there
    EXPECT_EQ(TAllocator::ThresholdInQuiet(5.0), TAllocator::ThresholdInQuiet(20.0));
    EXPECT_EQ(TAllocator::ThresholdInQuiet(22050.0), 60.0);
    for (double f : {20.0, 100.0, 1000.0, 4000.0, 12000.0, 15000.0})
        EXPECT_NEAR(TAllocator::ThresholdInQuiet(f), terhardt(f), 1e-11 * std::fabs(terhardt(f)) + 1e-12) << f;

    for (int k = 0; k < 32; ++k) {
        const double m = std::min(terhardt(Edge(k, false)), terhardt(Edge(k, true)));
        EXPECT_NEAR(a.QuietPower[k], std::pow(10.0, m / 10.0), 1e-11 * a.QuietPower[k]) << k;
    }
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j) {
            const double expected = j < i ? 0.1 * std::pow(Edge(j, false) / Edge(i, true), 10.0)
                                          : 0.1 * std::pow(Edge(i, false) / Edge(j, true), 27.8);
            ASSERT_NEAR(a.SpreadMatrix[i][j], expected, 1e-12 * expected) << i << " " << j;
        }
}

// Whatever the signal: 0 or 2..15 bits, and at most 1520 bits per channel.
TEST(Allocator, StaysWithinTheBudget)
{
    AllocatorFixture x;
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> level(-200.0, 10.0);
    std::uniform_int_distribution<int> kind(0, 4);
    int busiest = 0;
    for (int frame = 0; frame < 400; ++frame) {
        const int k0 = static_cast<int>(rng() % 32);
        const int shape = kind(rng);
        for (int ch = 0; ch < Channels; ++ch)
            for (int k = 0; k < Subbands; ++k) {
                double peak = std::pow(10.0, level(rng) / 20.0);
                if (shape == 0)
                    peak = 0.0; // silence
                else if (shape == 1 && k != k0)
                    peak = 0.0; // one sub-band alone
                else if (shape == 2)
                    peak = 0.5; // loud everywhere
                for (int s = 0; s < Slots; ++s)
                    x.Block.At(ch, s, k) = peak * unit(rng);
            }
        x.Allocator.Allocate();
        for (int ch = 0; ch < Channels; ++ch) {
            SCOPED_TRACE(testing::Message() << "frame " << frame << " channel " << ch);
            for (int k = 0; k < Subbands; ++k) {
                const int a = x.Tables.Allocation[ch][k];
                ASSERT_TRUE(a == 0 || (a >= 2 && a <= 15)) << a;
                if (x.Allocator.AudibleHold[ch][k] > 0) {
                    ASSERT_GE(a, 2);
                }
            }
            const int bits = codingtest::ChannelBits(x.Tables, ch);
            ASSERT_LE(bits, 1520);
            busiest = std::max(busiest, bits);
        }
    }
    EXPECT_GT(busiest, 1400); // the budget is used
}

// After a loud frame every sub-band is held for four silent frames: each
// keeps at least 2 bits, the rest of the budget going round from sub-band
// 0 (equal wishes, lower sub-band first). From the fifth silent frame on
// nothing is allocated.
TEST(Allocator, SilenceAfterSoundAndTies)
{
    AllocatorFixture x;
    for (int ch = 0; ch < Channels; ++ch)
        for (int k = 0; k < Subbands; ++k)
            x.Square(ch, k, 0.1);
    x.Allocator.Allocate();
    for (int ch = 0; ch < Channels; ++ch)
        for (int k = 0; k < Subbands; ++k)
            ASSERT_EQ(x.Allocator.AudibleHold[ch][k], 5);

    x.Block.Samples.fill(0.0);
    std::vector<int> roundRobin(32, 3);
    std::fill(roundRobin.begin(), roundRobin.begin() + 14, 4);
    for (int frame = 1; frame <= 6; ++frame) {
        SCOPED_TRACE(frame);
        x.Allocator.Allocate();
        for (int ch = 0; ch < Channels; ++ch)
            EXPECT_EQ(x.Row(ch), frame < 5 ? roundRobin : std::vector<int>(32, 0));
    }
}

// Sub-bands that were audible in one channel only keep exactly 2 bits in
// both channels, even with a peak of 0, while the others get nothing.
TEST(Allocator, HoldIsSharedBetweenChannels)
{
    AllocatorFixture x;
    x.Square(0, 2, 0.25);
    x.Square(1, 7, 0.25);
    x.Allocator.Allocate();
    EXPECT_GE(x.Tables.Allocation[0][2], 2);
    EXPECT_GE(x.Tables.Allocation[1][7], 2);

    x.Block.Samples.fill(0.0);
    std::vector<int> held(32, 0);
    held[2] = held[7] = 2;
    for (int frame = 1; frame <= 5; ++frame) {
        SCOPED_TRACE(frame);
        x.Allocator.Allocate();
        EXPECT_EQ(x.Row(0), frame < 5 ? held : std::vector<int>(32, 0));
        EXPECT_EQ(x.Row(1), frame < 5 ? held : std::vector<int>(32, 0));
    }
}

// A sub-band above the silence level but below its threshold waits five
// frames before it receives bits.
TEST(Allocator, QuietSubbandWaitsFiveFrames)
{
    AllocatorFixture x;
    x.Square(0, 31, 1e-4); // mean power 1e-8: above the silence level, below the threshold in quiet
    for (int frame = 1; frame <= 6; ++frame) {
        SCOPED_TRACE(frame);
        x.Allocator.Allocate();
        EXPECT_EQ(x.Allocator.AudibleHold[0][31], 0);
        EXPECT_EQ(x.Allocator.SilenceHold[0][31], std::max(0, 5 - frame));
        if (frame < 5)
            EXPECT_EQ(x.Tables.Allocation[0][31], 0);
        else
            EXPECT_GE(x.Tables.Allocation[0][31], 2);
        EXPECT_EQ(x.Row(1), std::vector<int>(32, 0));
    }
}

TEST(Allocator, IdenticalChannelsGetIdenticalAllocations)
{
    AllocatorFixture x;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> level(-140.0, 6.0);
    for (int frame = 0; frame < 60; ++frame) {
        for (int k = 0; k < Subbands; ++k) {
            const double peak = frame % 7 == 6 ? 0.0 : std::pow(10.0, level(rng) / 20.0);
            for (int s = 0; s < Slots; ++s)
                x.Block.At(0, s, k) = x.Block.At(1, s, k) = peak * unit(rng);
        }
        x.Allocator.Allocate();
        ASSERT_EQ(x.Row(0), x.Row(1)) << "frame " << frame;
    }
}
