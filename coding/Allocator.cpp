// Adaptive bit allocation: masking threshold per sub-band from the frame's
// own power, the spreading of masking and the threshold of hearing; the
// budget goes greedily to the sub-band that still wants most.
#include "coding/Allocator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nax {

namespace {

constexpr double SubbandWidth = 22050.0 / 32.0; // 689.0625 Hz

double LowerEdge(int k)
{
    // Sub-band 0 starts at 20 Hz instead of 0, which keeps the edge ratios above zero for the
    // logarithm in PowerOf.
    return k == 0 ? 20.0 : k * SubbandWidth;
}

double UpperEdge(int k)
{
    return (k + 1) * SubbandWidth;
}

// base^exponent as the exponential of a logarithm.
long double PowerOf(long double base, long double exponent)
{
    // The base must be greater than zero.
    return std::exp(exponent * std::log(base));
}

// Marks a sub-band that takes no more bits.
constexpr double NoMoreBits = -10000.0;

// Covers both channels; Distribute gives each one half, 1520, and nothing passes from one to the
// other.
constexpr uint16_t FrameBudget = 3040;

} // namespace

// Takes Hz and returns dB, calculated in kHz with the input held at 20 Hz or above and the result
// at 60 or below: at 20 kHz the fourth-power term alone is 160.
double TAllocator::ThresholdInQuiet(double f)
{
    long double x = static_cast<long double>(f) / 1000.0L;
    if (x < 0.02L)
        x = 0.02L;
    // Here the logarithm of the distance would be taken of zero. The constant is the formula's own
    // value: 1.4005 - 6.5 + 0.1186 + 5 = 0.0191.
    if (x == 3.3L)
        return 0.019115056;
    const long double d = x - 3.3L;
    long double result = 3.64L * PowerOf(x, -0.8L) - 6.5L * std::exp(-0.6L * std::exp(2.0L * std::log(std::fabs(d)))) +
                         0.001L * PowerOf(x, 4.0L) + 5.0L;
    if (result > 60.0L)
        result = 60.0L;
    return static_cast<double>(result);
}

TAllocator::TAllocator(CodingTables& tables, const TSubbandBlock& block) : Tables(tables), Block(block)
{
    std::memset(AudibleHold, 0, sizeof(AudibleHold));
    // Starting at 5, a sub-band that is not audible gets no bits until the counter has run down to
    // 0.
    std::memset(SilenceHold, 5, sizeof(SilenceHold));
    QuietScale = std::ldexp(1.0, -35) / 12.0;
    SilenceLevel = std::ldexp(1.0, -34) / 12.0;

    const long double ln10 = std::log(10.0L);
    for (int k = 0; k < Subbands; ++k) {
        // Takes the more sensitive edge of the sub-band, then turns dB into power: 60 dB gives
        // 10^6.
        const double m = std::min(ThresholdInQuiet(LowerEdge(k)), ThresholdInQuiet(UpperEdge(k)));
        QuietPower[k] = static_cast<double>(std::exp(ln10 * (static_cast<long double>(m) / 10.0L)));
    }
    for (int i = 0; i < Subbands; ++i)
        for (int j = 0; j < Subbands; ++j) {
            // Row i is the masked sub-band, column j the masker. The smaller exponent makes
            // masking reach further upwards: sub-band 10 adds about 0.016 of its energy to the
            // threshold of 11, but only about 0.0004 to that of 9.
            const long double share =
                j < i ? 0.1L * PowerOf(static_cast<long double>(LowerEdge(j)) / UpperEdge(i), 10.0L)
                      : 0.1L * PowerOf(static_cast<long double>(LowerEdge(i)) / UpperEdge(j), 27.8L);
            SpreadMatrix[i][j] = static_cast<double>(share);
        }
}

void TAllocator::Allocate()
{
    TAllocatorMeasure m;
    Measure(m);
    UpdateHolds(m);
    Distribute(m);
}

TAllocatorHolds TAllocator::Holds() const
{
    TAllocatorHolds h;
    std::memcpy(h.AudibleHold, AudibleHold, sizeof(AudibleHold));
    std::memcpy(h.SilenceHold, SilenceHold, sizeof(SilenceHold));
    return h;
}

// With the counters of an earlier frame put back, allocation goes on as if it had just passed that
// frame; the rest is measured anew from the block.
void TAllocator::SetHolds(const TAllocatorHolds& holds)
{
    std::memcpy(AudibleHold, holds.AudibleHold, sizeof(AudibleHold));
    std::memcpy(SilenceHold, holds.SilenceHold, sizeof(SilenceHold));
}

void TAllocator::Measure(TAllocatorMeasure& m) const
{
    double (&E)[2][32] = m.E;
    double (&T)[2][32] = m.T;
    double (&W)[2][32] = m.W;
    double P[2][32];

    for (int k = 0; k < Subbands; ++k)
        for (int ch = 0; ch < Channels; ++ch) {
            double peak = 0.0;
            double sum = 0.0;
            for (int s = 0; s < Slots; ++s) {
                const double v = Block.At(ch, s, k);
                const double a = std::fabs(v);
                if (a > peak)
                    peak = a;
                sum += v * v;
            }
            P[ch][k] = peak;
            E[ch][k] = sum / 12.0;
        }

    for (int ch = 0; ch < Channels; ++ch)
        for (int i = 0; i < Subbands; ++i) {
            double masking = 0.0;
            for (int j = 0; j < Subbands; ++j)
                masking += SpreadMatrix[i][j] * E[ch][j];
            T[ch][i] = QuietScale * QuietPower[i] + masking;
        }

    for (int ch = 0; ch < Channels; ++ch)
        for (int i = 0; i < Subbands; ++i) {
            // Half the base-2 logarithm of peak power over three times the threshold: a peak power
            // of 48 T gives log2(16) / 2 = 2 bits. A silent sub-band would need the logarithm of 0
            // and is marked instead.
            const double p2 = P[ch][i] * P[ch][i];
            if (T[ch][i] > 0.0 && p2 > 0.0)
                W[ch][i] = std::log(p2 / (3.0 * T[ch][i])) / (2.0 * std::log(2.0));
            else
                W[ch][i] = NoMoreBits;
        }
}

void TAllocator::UpdateHolds(const TAllocatorMeasure& m)
{
    const double (&E)[2][32] = m.E;
    const double (&T)[2][32] = m.T;

    for (int i = 0; i < Subbands; ++i)
        for (int ch = 0; ch < Channels; ++ch) {
            // Once the energy drops below the threshold, the sub-band stays held for four more
            // frames and is released on the fifth.
            if (E[ch][i] >= T[ch][i])
                AudibleHold[ch][i] = 5;
            else if (AudibleHold[ch][i] > 0)
                --AudibleHold[ch][i];
        }

    // Both channels take the larger counter, so a sub-band audible in one is held in both. This
    // must precede the silence counters, which test the joined value.
    for (int i = 0; i < Subbands; ++i) {
        const uint8_t held = std::max(AudibleHold[0][i], AudibleHold[1][i]);
        AudibleHold[0][i] = held;
        AudibleHold[1][i] = held;
    }

    for (int i = 0; i < Subbands; ++i)
        for (int ch = 0; ch < Channels; ++ch) {
            if (AudibleHold[ch][i] == 5)
                SilenceHold[ch][i] = 5;
            else if (E[ch][i] < SilenceLevel) {
                // While the audible counter is still running down, a silent frame leaves
                // SilenceHold unchanged.
                if (AudibleHold[ch][i] == 0)
                    SilenceHold[ch][i] = 5;
            } else if (SilenceHold[ch][i] > 0)
                --SilenceHold[ch][i];
        }
}

void TAllocator::Distribute(TAllocatorMeasure& m)
{
    std::memset(Tables.Allocation, 0, sizeof(Tables.Allocation));
    for (int ch = 0; ch < Channels; ++ch) {
        uint16_t freeBits = FrameBudget >> 1;
        uint8_t* alloc = Tables.Allocation[ch];
        double* want = m.W[ch];

        // Held sub-bands get 2 bits before the greedy rounds. Even 32 of them cost 960 of the
        // 1520, so freeBits cannot wrap below zero.
        for (int i = 0; i < Subbands; ++i)
            if (AudibleHold[ch][i] > 0) {
                alloc[i] = 2;
                want[i] -= 2.0;
                freeBits = static_cast<uint16_t>(freeBits - 30);
            }

        // Each round either spends bits or retires a sub-band, so the loop ends. On a tie the
        // lower sub-band wins.
        for (;;) {
            int best = 0;
            for (int i = 1; i < Subbands; ++i)
                if (want[i] > want[best])
                    best = i;
            if (want[best] == NoMoreBits)
                break;
            // An allocation of 1 never occurs: the first step goes from 0 to 2 and costs 30, each
            // further bit 12. Reaching 5 bits thus costs 30 + 3 * 12 = 66.
            const int step = alloc[best] == 0 ? 2 : 1;
            const uint16_t cost = alloc[best] == 0 ? 30 : 12;
            // Retires this sub-band only. With 20 left, one still at 0 drops out, while another
            // that already has bits can take a step of 12.
            if (cost > freeBits || alloc[best] == 15 || (SilenceHold[ch][best] > 0 && AudibleHold[ch][best] == 0))
                want[best] = NoMoreBits;
            if (want[best] != NoMoreBits) {
                alloc[best] = static_cast<uint8_t>(alloc[best] + step);
                want[best] -= step;
                freeBits = static_cast<uint16_t>(freeBits - cost);
            }
        }
    }
}

} // namespace nax
