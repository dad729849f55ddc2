// Layer I quantisation: scale factor choice, sample codes, the fixed
// allocation and the round trip through the decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "CodingFixtures.h"
#include "TestSupport.h"
#include "coding/ZelkFrameEncoder.h"
#include "filter/ZelkFilter.h"
#include "platform/Exceptions.h"
#include "coding/CodingMessages.h"
#include "MpegFrameTestPeer.h"

using namespace nax;

namespace {

// Declaration order matters here: members are built top to bottom, and Frame, Filter and Encoder
// each take objects declared above them. All work on the one Tables and the one Block, so a test
// fills Block, calls Encode and reads the result from Tables.
struct EncoderFixture {
    CodingTables Tables;
    TSubbandBlock Block;
    naxtest::RecordingUserInterface UI;
    TMPEGFrame Frame{Tables, UI};
    TZelkFilter Filter{UI, Block, {naxtest::CoefficientFile()}};
    TZelkFrameEncoder Encoder{&Frame, &Filter, Tables, Block};
};

// The code as the frame reader leaves it.
uint16_t RightAligned(const CodingTables& t, int ch, int s, int k)
{
    // The encoder leaves a code in the top nb bits of its 16-bit word. With nb = 2 the word 0x4000
    // becomes 0x4000 >> 14 = 0b01.
    const int nb = t.Allocation[ch][k];
    return nb == 0 ? 0 : static_cast<uint16_t>(t.SampleCode[ch][s][k] >> (16 - nb));
}

// The tables passed in must be the very object the encoder writes to, not a copy. Otherwise the
// comparison with the snapshot could not notice a table changed before the exception.
void ExpectEncodeError(TZelkFrameEncoder& e, const CodingTables& tables, const std::string& message)
{
    const CodingTables before = tables;
    try {
        e.Encode();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& ex) {
        EXPECT_EQ(ex.Message, message);
    }
    EXPECT_EQ(std::memcmp(&before, &tables, sizeof(CodingTables)), 0);
}

} // namespace

TEST(ZelkFrameEncoder, CreatesWithFixedModeAnd44kHeader)
{
    EncoderFixture x;
    EXPECT_EQ(x.Encoder.AllocationMode, emFixed);
    // The fixture sets no header itself, so these bytes come from constructing the objects alone.
    EXPECT_EQ(std::vector<uint8_t>(x.Frame.GetHeader().Bytes, x.Frame.GetHeader().Bytes + 4),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xC0, 0x00}));
    int sum = 0;
    for (int k = 0; k < 32; ++k)
        sum += FixedAllocation[k];
    // The sum enters the frame size checked in FixedAllocationEveryFrame: 12 samples times 111
    // bits per channel.
    EXPECT_EQ(sum, 111);
}

TEST(ZelkFrameEncoder, RefusesMissingObjectsAndOtherRates)
{
    EncoderFixture x;
    // A recognisable value other than the 62 that encoding this silent block would store, so a
    // refused call that still wrote scale factors shows up.
    std::memset(x.Tables.ScaleIndex, 9, sizeof(x.Tables.ScaleIndex));
    TZelkFrameEncoder noFrame(nullptr, &x.Filter, x.Tables, x.Block);
    TZelkFrameEncoder noFilter(&x.Frame, nullptr, x.Tables, x.Block);
    ExpectEncodeError(noFrame, x.Tables, nax::CodingMessages::EncoderNotReady);
    ExpectEncodeError(noFilter, x.Tables, nax::CodingMessages::EncoderNotReady);

    // Bits 2 and 3 of the third header byte select the sampling rate: 00 is 44.1 kHz (0xC0), 01 is
    // 48 kHz (0xC4) and 10 is 32 kHz (0xC8).
    for (uint8_t rate : {0xC4, 0xC8}) {
        const uint8_t header[4] = {0xFF, 0xFF, rate, 0x00};
        x.Frame.SetHeaderBytes(header);
        ExpectEncodeError(x.Encoder, x.Tables, nax::CodingMessages::EncoderOnly44k);
    }
    // A zeroed header, as a decode run leaves at the end of its track, passes.
    const uint8_t zero[4] = {0, 0, 0, 0};
    x.Frame.SetHeaderBytes(zero);
    EXPECT_NO_THROW(x.Encoder.Encode());
}

TEST(ZelkFrameEncoder, ZerosGetIndex62AndTheCodeOfZero)
{
    EncoderFixture x;
    const uint16_t expectedLevel = x.Filter.PeakLevels();
    // A stale level, so the check after Encode fails if the frame's level is left untouched.
    nax::TMPEGFrameTestPeer::Level(x.Frame) = 0xBEEF;
    x.Encoder.Encode();
    EXPECT_EQ(x.Frame.GetLevel(), expectedLevel);
    for (int ch = 0; ch < Channels; ++ch)
        for (int k = 0; k < Subbands; ++k) {
            const int nb = FixedAllocation[k];
            ASSERT_EQ(x.Tables.Allocation[ch][k], nb);
            // The factor table goes up to index 63, but a peak of 0 must stop at 62.
            EXPECT_EQ(x.Tables.ScaleIndex[ch][k], 62);
            for (int s = 0; s < Slots; ++s) {
                // nb = 2: 01, nb = 3: 011, ...
                const uint16_t expected = nb == 0 ? 0 : static_cast<uint16_t>((1 << (nb - 1)) - 1);
                // This code decodes to exactly zero because the requantisation offset cancels it.
                // For nb = 2, code 01 with its top bit inverted is 11, or -1; -1/2 plus the offset
                // 2/4 gives 0.
                ASSERT_EQ(RightAligned(x.Tables, ch, s, k), expected) << k;
            }
        }
    // Read from the raw word, without RightAligned, to pin down that the code sits in the top
    // bits. Sub-band 29 has no bits, so its whole word must be 0.
    EXPECT_EQ(x.Tables.SampleCode[0][0][13] >> 14, 0b01);
    EXPECT_EQ(x.Tables.SampleCode[0][0][29], 0);

    // Decoded, they are exactly zero.
    for (int ch = 0; ch < Channels; ++ch)
        for (int s = 0; s < Slots; ++s)
            for (int k = 0; k < Subbands; ++k)
                x.Tables.SampleCode[ch][s][k] = RightAligned(x.Tables, ch, s, k);
    // Overwrites the zeros still in the block, so that only values written by Decode can pass.
    x.Block.Samples.fill(5.0);
    x.Encoder.Decode();
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(x.Block[i], 0.0) << i;
}

TEST(ZelkFrameEncoder, PeakEqualToAScaleFactorTakesTheNextLarger)
{
    EncoderFixture x;
    // Channel c, sub-band k holds the peak ScaleFactorTable[i], i = 1..62.
    auto indexOf = [](int ch, int k) { return 1 + (32 * ch + k) % 62; };
    for (int ch = 0; ch < Channels; ++ch)
        for (int k = 0; k < Subbands; ++k) {
            // Index 0 is left out because no larger factor exists for it. The 64 places cover
            // 1..62 and then start again, so channel 1, sub-bands 30 and 31 repeat indices 1 and
            // 2.
            const double peak = x.Encoder.ScaleFactorTable[indexOf(ch, k)];
            // Odd sub-bands carry the peak as a negative sample, so the choice must go by
            // magnitude. The half-size sample in slot 8 must not affect it.
            x.Block.At(ch, 3, k) = (k % 2 == 0) ? peak : -peak;
            x.Block.At(ch, 8, k) = peak * 0.5;
        }
    x.Encoder.Encode();
    // A peak of exactly 1.0 (index 3) has to give index 2, factor 1.26. The sample divided by its
    // factor then stays below 1 in magnitude.
    for (int ch = 0; ch < Channels; ++ch)
        for (int k = 0; k < Subbands; ++k)
            EXPECT_EQ(x.Tables.ScaleIndex[ch][k], indexOf(ch, k) - 1) << ch << " " << k;
}

TEST(ZelkFrameEncoder, LargePeaksTakeIndexZeroAndAreLimited)
{
    EncoderFixture x;
    // Sub-band 13 (nb 2) and sub-band 0 (nb 12), left channel.
    const double values[Slots] = {2.0, 2.5, 1e9, -2.0, -3.0, -1e9, 0.0, 1.999, -1.999, 4.0, -4.0, 2.0};
    for (int s = 0; s < Slots; ++s) {
        x.Block.At(0, s, 13) = values[s];
        x.Block.At(0, s, 0) = values[s];
    }
    x.Encoder.Encode();
    EXPECT_EQ(x.Tables.ScaleIndex[0][13], 0);
    EXPECT_EQ(x.Tables.ScaleIndex[0][0], 0);
    for (int s = 0; s < Slots; ++s) {
        SCOPED_TRACE(values[s]);
        const uint16_t code2 = RightAligned(x.Tables, 0, s, 13);
        const uint16_t code12 = RightAligned(x.Tables, 0, s, 0);
        // 2.0 is the largest factor, so from there on the ratio reaches 1 and is limited. The top
        // code is 2^nb - 2: 2 for nb = 2 and 0xFFE for nb = 12.
        if (values[s] >= 2.0) {
            EXPECT_EQ(code2, 0b10);       // the largest code short of all ones
            EXPECT_EQ(code12, 0xFFE);
        } else if (values[s] <= -2.0) {
            EXPECT_EQ(code2, 0b00);       // limited to -1 as well
            EXPECT_EQ(code12, 0x000);
        }
        // Checked for every value, including 1.999, which comes close to the top without being
        // limited.
        EXPECT_NE(code12, 0xFFF);
    }
}

TEST(ZelkFrameEncoder, FixedAllocationEveryFrame)
{
    EncoderFixture x;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.2);
    for (int frame = 0; frame < 3; ++frame) {
        for (double& v : x.Block.Samples)
            v = noise(rng);
        x.Encoder.Encode();
        for (int ch = 0; ch < Channels; ++ch) {
            EXPECT_EQ(std::memcmp(x.Tables.Allocation[ch], FixedAllocation, 32), 0);
            // Sub-bands 29 to 31 get no bits in the fixed table, so their codes must be 0 although
            // the block holds noise there.
            for (int k = 29; k < 32; ++k)
                for (int s = 0; s < Slots; ++s)
                    EXPECT_EQ(x.Tables.SampleCode[ch][s][k], 0);
        }
        // 256 bits hold the 64 allocation codes of 4 bits. Each channel adds 12 * 111 sample bits
        // and 6 * 29 scale factor bits, 1506 together, so 256 + 2 * 1506 = 3268, which fits the
        // 3328 bits of a 416-byte body.
        EXPECT_EQ(256 + codingtest::ChannelBits(x.Tables, 0) + codingtest::ChannelBits(x.Tables, 1), 3268);
    }
}

TEST(ZelkFrameEncoder, SwitchingModeKeepsTheAllocatorsCounters)
{
    EncoderFixture x;
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 0.05);
    x.Encoder.AllocationMode = emAdaptive;
    for (double& v : x.Block.Samples)
        v = noise(rng);
    x.Encoder.Encode();
    const bool adaptiveDiffers = std::memcmp(x.Tables.Allocation[0], FixedAllocation, 32) != 0;
    // Shows that the adaptive path really ran; without it the comparison of the counters below
    // would prove little.
    EXPECT_TRUE(adaptiveDiffers);
    // Raw copies of the counters, so the element type and dimensions must match those in the
    // allocator.
    uint8_t audible[2][32], silence[2][32];
    std::memcpy(audible, x.Encoder.Allocator.AudibleHold, sizeof(audible));
    std::memcpy(silence, x.Encoder.Allocator.SilenceHold, sizeof(silence));

    x.Encoder.AllocationMode = emFixed;
    // Silence uses up the hold in adaptive mode, so an allocator run during this fixed-mode frame
    // would show in the counters.
    x.Block.Samples.fill(0.0);
    x.Encoder.Encode();
    EXPECT_EQ(std::memcmp(x.Tables.Allocation[1], FixedAllocation, 32), 0);
    EXPECT_EQ(std::memcmp(audible, x.Encoder.Allocator.AudibleHold, sizeof(audible)), 0);
    EXPECT_EQ(std::memcmp(silence, x.Encoder.Allocator.SilenceHold, sizeof(silence)), 0);
}

// Encoding then decoding stays within half a quantisation step plus the
// rounding to 2^-23, in both modes; no code is all ones.
TEST(ZelkFrameEncoder, RoundTripErrorBound)
{
    EncoderFixture x;
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> level(-60.0, 6.0); // peak in dB, up to 2.0
    int coded = 0;
    for (int frame = 0; frame < 60; ++frame) {
        // The allocator sees only the odd frames, so its hold counters carry over across the fixed
        // frames in between.
        x.Encoder.AllocationMode = frame % 2 == 0 ? emFixed : emAdaptive;
        for (int ch = 0; ch < Channels; ++ch)
            for (int k = 0; k < Subbands; ++k) {
                // At 6 dB the peak is 10^0.3 = 1.995, just under the largest factor 2.0. A higher
                // level would be limited, and the error bound would no longer hold.
                const double peak = std::pow(10.0, level(rng) / 20.0);
                for (int s = 0; s < Slots; ++s)
                    x.Block.At(ch, s, k) = peak * unit(rng);
            }
        // Decode writes its output into the same block, so the input has to be kept for the
        // comparison.
        const TSubbandBlock original = x.Block;
        x.Encoder.Encode();
        // Decode expects right-aligned codes. They are built in a copy and then assigned back into
        // x.Tables, the object the encoder refers to.
        CodingTables scaled = x.Tables;
        for (int ch = 0; ch < Channels; ++ch)
            for (int s = 0; s < Slots; ++s)
                for (int k = 0; k < Subbands; ++k) {
                    const int nb = x.Tables.Allocation[ch][k];
                    scaled.SampleCode[ch][s][k] = RightAligned(x.Tables, ch, s, k);
                    if (nb != 0) {
                        ASSERT_NE(scaled.SampleCode[ch][s][k], (1 << nb) - 1);
                    }
                }
        x.Tables = scaled;
        x.Encoder.Decode();
        for (int ch = 0; ch < Channels; ++ch)
            for (int k = 0; k < Subbands; ++k) {
                const int nb = x.Tables.Allocation[ch][k];
                // A sub-band without bits decodes to zero, so its error is the whole signal and
                // the bound does not apply.
                if (nb == 0)
                    continue;
                const double sf = x.Encoder.ScaleFactorTable[x.Tables.ScaleIndex[ch][k]];
                // Neighbouring decoded values lie 2 / (2^nb - 1) factors apart, and half of that
                // is the first term. For nb = 2 they are -2/3, 0 and 2/3, so a sample near 1 is
                // off by at most 1/3 even though the all-ones code is never used.
                const double bound = (1.0 / ((1 << nb) - 1) + std::ldexp(1.0, -23)) * sf;
                for (int s = 0; s < Slots; ++s, ++coded)
                    ASSERT_LE(std::fabs(x.Block.At(ch, s, k) - original.At(ch, s, k)), bound)
                        << "frame " << frame << " ch " << ch << " slot " << s << " sub-band " << k << " nb " << nb;
            }
    }
    // Guards against a loop that skips everything. The 30 fixed frames alone check 30 * 2 * 29 *
    // 12 = 20880 samples.
    EXPECT_GT(coded, 10000);
}
