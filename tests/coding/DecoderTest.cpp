// Layer I requantisation: the decoder's tables and the values it gives
// for known codes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "CodingFixtures.h"
#include "TestSupport.h"
#include "coding/ZelkFrameDecoder.h"
#include "filter/ZelkFilter.h"
#include "platform/Exceptions.h"
#include "coding/CodingMessages.h"

using namespace nax;

namespace {

// A decoder that asks nothing of a filter, for the arithmetic alone.
class FrameOnlyDecoder : public TZelkFrameDecoder {
public:
    using TZelkFrameDecoder::TZelkFrameDecoder;
    bool IsValid() const override { return Frame != nullptr && Frame->IsValid(); }
};

struct DecoderFixture {
    CodingTables Tables;
    TSubbandBlock Block;
    naxtest::RecordingUserInterface UI;
    TMPEGFrame Frame{Tables, UI};
    FrameOnlyDecoder Decoder{&Frame, nullptr, Tables, Block};

    DecoderFixture()
    {
        const uint8_t header[4] = {0xFF, 0xFF, 0xC0, 0x00};
        Frame.SetHeaderBytes(header);
        Block.Samples.fill(99.0);
    }
};

} // namespace

TEST(ZelkFrameDecoder, Tables)
{
    DecoderFixture x;
    const TZelkFrameDecoder& d = x.Decoder;
    EXPECT_EQ(d.ScaleFactorTable[0], 2.0);
    EXPECT_EQ(d.ScaleFactorTable[3], 1.0);
    EXPECT_EQ(d.ScaleFactorTable[63], std::ldexp(1.0, -20));
    EXPECT_EQ(d.ScaleFactorTable[62], 1.201554345984338e-06); // 2^(-59/3), correctly rounded
    EXPECT_EQ(d.ScaleFactorTable[1], 1.5874010519681996); // 2^(2/3)
    EXPECT_EQ(d.ScaleFactorTable[2], 1.2599210498948732);
    EXPECT_EQ(d.ScaleFactorTable[4], 0.7937005259840998);
    for (int i = 1; i < 64; ++i)
        EXPECT_LT(d.ScaleFactorTable[i], d.ScaleFactorTable[i - 1]);
    for (int nb = 2; nb <= 15; ++nb) {
        SCOPED_TRACE(nb);
        EXPECT_EQ(d.HalfRange[nb], 1 << (nb - 1));
        EXPECT_EQ(d.SignExtend[nb], -(1 << nb));
        EXPECT_EQ(d.StepSize[nb], 1.0 / (1 << nb));
        EXPECT_EQ(d.RequantOffset[nb], 2.0 / (1 << nb));
        EXPECT_EQ(d.RequantFactor[nb], double(1 << nb) / double((1 << nb) - 1));
    }
}

TEST(ZelkFrameDecoder, KnownCodes)
{
    struct Case {
        int Nb;
        uint16_t Code;
        double Value; // at scale factor index 0 (2.0)
    };
    const Case cases[] = {
        {2, 0, -4.0 / 3}, {2, 1, 0.0},      {2, 2, 4.0 / 3},      {2, 3, 8.0 / 3},
        {3, 3, 0.0},      {3, 4, 4.0 / 7},  {3, 0, -12.0 / 7},    {15, 0x3FFF, 0.0},
        {15, 0, -2.0 * 32766.0 / 32767.0},  {15, 0x7FFE, 2.0 * 32766.0 / 32767.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "nb " << c.Nb << " code " << c.Code);
        DecoderFixture x;
        x.Tables.Allocation[0][5] = static_cast<uint8_t>(c.Nb);
        x.Tables.ScaleIndex[0][5] = 0;
        x.Tables.SampleCode[0][7][5] = c.Code;
        x.Decoder.Decode();
        EXPECT_DOUBLE_EQ(x.Block.At(0, 7, 5), c.Value);
    }
}

namespace {

// The requantisation of one code as the format defines it, each step in
// extended precision and rounded once to double.
double Requantised(int nb, uint16_t code, double scaleFactor)
{
    const int32_t half = int32_t{1} << (nb - 1);
    int32_t v = static_cast<int32_t>(code) ^ half;
    if (v & half)
        v |= static_cast<int32_t>(~((uint32_t{1} << nb) - 1));
    const long double x = static_cast<long double>(v) / half;
    const double range = std::ldexp(1.0, nb);
    const double offset = 2.0 * std::ldexp(1.0, -nb);
    const double factor = range / (range - 1.0);
    return static_cast<double>((x + offset) * factor * scaleFactor);
}

// Decodes the codes in frames of 64 sub-bands (both channels) times 12
// slots, sub-band i of the 64 at scale factor index i, and compares every
// value, bit for bit, with the format's arithmetic.
void ExpectEveryCodeAsDefined(int nb, const std::vector<uint16_t>& codes)
{
    DecoderFixture x;
    for (int ch = 0; ch < Channels; ++ch)
        for (int k = 0; k < Subbands; ++k) {
            x.Tables.Allocation[ch][k] = static_cast<uint8_t>(nb);
            x.Tables.ScaleIndex[ch][k] = static_cast<uint8_t>(32 * ch + k);
        }
    // Each code at every scale factor index: the codes move on by one slot
    // from one sub-band to the next.
    const size_t n = codes.size();
    for (size_t first = 0; first < n; first += Slots) {
        for (int ch = 0; ch < Channels; ++ch)
            for (int k = 0; k < Subbands; ++k)
                for (int s = 0; s < Slots; ++s)
                    x.Tables.SampleCode[ch][s][k] = codes[(first + static_cast<size_t>(s)) % n];
        x.Decoder.Decode();
        for (int ch = 0; ch < Channels; ++ch)
            for (int k = 0; k < Subbands; ++k)
                for (int s = 0; s < Slots; ++s) {
                    const uint16_t q = x.Tables.SampleCode[ch][s][k];
                    const int i = 32 * ch + k;
                    const double expected = Requantised(nb, q, x.Decoder.ScaleFactorTable[i]);
                    ASSERT_EQ(std::bit_cast<uint64_t>(x.Block.At(ch, s, k)), std::bit_cast<uint64_t>(expected))
                        << "nb " << nb << " code " << q << " scale factor index " << i << ": "
                        << x.Block.At(ch, s, k) << " for " << expected;
                }
    }
}

} // namespace

// Every code of nb 2..10 and random codes of nb 11..16 at every scale factor
// index 0..63, right-aligned as the frame reader leaves them and with stray
// bits above the code (left-aligned, as the encoder leaves them).
TEST(ZelkFrameDecoder, EveryCodeAndScaleFactorAsDefined)
{
    std::mt19937 rng(1234);
    for (int nb = 2; nb <= 16; ++nb) {
        SCOPED_TRACE(nb);
        std::vector<uint16_t> codes;
        if (nb <= 10) {
            for (int q = 0; q < (1 << nb); ++q)
                codes.push_back(static_cast<uint16_t>(q));
        } else {
            std::uniform_int_distribution<int> code(0, (1 << nb) - 1);
            for (int i = 0; i < 600; ++i)
                codes.push_back(static_cast<uint16_t>(code(rng)));
            // The ends and the middle of the range.
            for (int q : {0, 1, (1 << (nb - 1)) - 2, (1 << (nb - 1)) - 1, 1 << (nb - 1), (1 << nb) - 1})
                codes.push_back(static_cast<uint16_t>(q));
        }
        ExpectEveryCodeAsDefined(nb, codes);

        std::vector<uint16_t> leftAligned;
        std::uniform_int_distribution<int> word(0, 0xFFFF);
        for (int i = 0; i < 96; ++i)
            leftAligned.push_back(static_cast<uint16_t>(word(rng) & (0xFFFF << (16 - nb))));
        ExpectEveryCodeAsDefined(nb, leftAligned);
    }
}

// A sub-band whose codes are right-aligned but one of them carries a stray
// high bit is decoded by the arithmetic, all twelve samples alike.
TEST(ZelkFrameDecoder, StrayBitInOneSlotOfATabulatedSubband)
{
    for (int nb : {2, 7, 10}) {
        SCOPED_TRACE(nb);
        std::vector<uint16_t> codes;
        for (int s = 0; s < Slots; ++s)
            codes.push_back(static_cast<uint16_t>((s * 37) & ((1 << nb) - 1)));
        codes[5] = static_cast<uint16_t>(codes[5] | (1 << nb));
        ExpectEveryCodeAsDefined(nb, codes);
    }
}

TEST(ZelkFrameDecoder, ChannelsWithoutBitsAreZero)
{
    DecoderFixture x;
    // Sub-band 9 coded in the right channel only; everything else silent.
    x.Tables.Allocation[1][9] = 4;
    x.Tables.ScaleIndex[1][9] = 3; // 1.0
    for (int s = 0; s < Slots; ++s)
        x.Tables.SampleCode[1][s][9] = static_cast<uint16_t>(s); // codes 0..11 of 16
    x.Tables.ScaleIndex[0][9] = 0;
    x.Tables.SampleCode[0][4][9] = 5; // ignored: nb is 0 there
    x.Decoder.Decode();
    for (int ch = 0; ch < Channels; ++ch)
        for (int s = 0; s < Slots; ++s)
            for (int k = 0; k < Subbands; ++k) {
                const double expected = (ch == 1 && k == 9) ? ((s - 8) / 8.0 + 0.125) * 16.0 / 15.0 : 0.0;
                EXPECT_DOUBLE_EQ(x.Block.At(ch, s, k), expected) << ch << " " << s << " " << k;
            }
}

TEST(ZelkFrameDecoder, SilentAndForbiddenFramesDecodeToZeros)
{
    using codingtest::FrameBytes;
    for (uint8_t allocation : {0x00, 0xF0}) {
        DecoderFixture x;
        codingtest::MemoryStream s(FrameBytes({0xFF, 0xFF, 0xC0, 0x00}, 416, 0x6D));
        std::fill(s.Data.begin() + 4, s.Data.begin() + 36, 0x2D);
        s.Data[4 + 20] = allocation; // code 15 in one place makes the frame silent
        if (allocation == 0x00)
            std::fill(s.Data.begin() + 4, s.Data.begin() + 36, 0x00);
        x.Frame.ReadFrom(s);
        ASSERT_TRUE(x.Frame.IsValid());
        x.Decoder.Decode();
        for (int i = 0; i < 768; ++i)
            ASSERT_EQ(x.Block[i], 0.0) << i;
    }
}

// Tables filled by hand with values no frame reader gives never read past
// the decoder's tables: such a sub-band is silent.
TEST(ZelkFrameDecoder, ValuesNoReaderGivesAreSilentNotOutOfTable)
{
    DecoderFixture x;
    x.Tables.Allocation[0][3] = 17;
    x.Tables.ScaleIndex[0][3] = 0;
    x.Tables.Allocation[1][4] = 1;
    x.Tables.ScaleIndex[1][4] = 0;
    x.Tables.Allocation[0][5] = 4;
    x.Tables.ScaleIndex[0][5] = 64;
    x.Tables.Allocation[1][6] = 12;
    x.Tables.ScaleIndex[1][6] = 200;
    for (int s = 0; s < Slots; ++s)
        for (int k = 0; k < Subbands; ++k)
            x.Tables.SampleCode[0][s][k] = x.Tables.SampleCode[1][s][k] = 5;
    x.Decoder.Decode();
    for (int s = 0; s < Slots; ++s) {
        EXPECT_EQ(x.Block.At(0, s, 3), 0.0);
        EXPECT_EQ(x.Block.At(1, s, 4), 0.0);
        EXPECT_EQ(x.Block.At(0, s, 5), 0.0);
        EXPECT_EQ(x.Block.At(1, s, 6), 0.0);
    }
}

TEST(ZelkFrameDecoder, InvalidFrameOrFilterRaises)
{
    CodingTables tables;
    TSubbandBlock block;
    naxtest::RecordingUserInterface ui;
    TMPEGFrame frame(tables, ui);
    const uint8_t header[4] = {0xFF, 0xFF, 0xC0, 0x00};
    frame.SetHeaderBytes(header);
    tables.Allocation[0][0] = 2;
    block.Samples.fill(7.0);

    TZelkFilter loaded(ui, block, {naxtest::CoefficientFile()});
    ASSERT_TRUE(loaded.CoefficientsLoaded());
    TZelkFilter missing(ui, block, {naxtest::MakeTempDir("nofir") + "NAXFIR.COF"});
    ASSERT_FALSE(missing.CoefficientsLoaded());

    EXPECT_TRUE(TZelkFrameDecoder(&frame, &loaded, tables, block).IsValid());
    const uint8_t zero[4] = {0, 0, 0, 0};
    TMPEGFrame invalidFrame(tables, ui);
    invalidFrame.SetHeaderBytes(zero);

    TZelkFrameDecoder cases[] = {
        {nullptr, &loaded, tables, block},
        {&frame, nullptr, tables, block},
        {&frame, &missing, tables, block},
        {&invalidFrame, &loaded, tables, block},
    };
    for (TZelkFrameDecoder& d : cases) {
        EXPECT_FALSE(d.IsValid());
        try {
            d.Decode();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, nax::CodingMessages::DecoderNotReady);
        }
        EXPECT_EQ(block[0], 7.0);
    }
}
