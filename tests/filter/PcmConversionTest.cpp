// Between PCMSamples and the sample data of one WAVE frame, through the
// staging buffers.
#include <gtest/gtest.h>

#include "FilterFixtures.h"
#include "platform/Exceptions.h"
#include "wave/RiffStream.h"
#include "wave/WaveMessages.h"
#include "ZelkFilterTestPeer.h"

using FilterPeer = nax::TZelkFilterTestPeer;

using filtertest::LoadedFilter;
using nax::TZelkFilter;
using nax::WaveFrameBytes;

namespace {

const char* const Unsupported = nax::WaveMessages::UnsupportedType;

// Clears all 768 values first, so whatever the list leaves out is silence, then stores the pairs
// interleaved with left at 2n and right at 2n + 1. There is no bounds check: the list must hold at
// most 384 pairs.
void Fill(TZelkFilter& f, std::initializer_list<std::pair<int32_t, int32_t>> pairs)
{
    std::fill(std::begin(FilterPeer::PCMSamples(f)), std::end(FilterPeer::PCMSamples(f)), 0);
    int n = 0;
    for (auto [l, r] : pairs) {
        FilterPeer::PCMSamples(f)[2 * n] = l;
        FilterPeer::PCMSamples(f)[2 * n + 1] = r;
        ++n;
    }
}

} // namespace

// A frame is 384 sample pairs at 44100, and a half or a quarter of that at the lower rates, which
// are brought up to 384 on reading. 44100 stereo at 16 bits is 384 * 2 * 2 = 1536 bytes; 11025
// mono at 8 bits is 96.
TEST(WaveFrameBytes, ByFormat)
{
    struct Row {
        int32_t rate, channels, bits16, bits8;
    };
    const Row rows[] = {{44100, 2, 1536, 768}, {44100, 1, 768, 384}, {22050, 2, 768, 384},
                        {22050, 1, 384, 192},  {11025, 2, 384, 192}, {11025, 1, 192, 96}};
    for (const Row& r : rows) {
        EXPECT_EQ(WaveFrameBytes(r.rate, r.channels, 16), r.bits16) << r.rate << "/" << r.channels;
        EXPECT_EQ(WaveFrameBytes(r.rate, r.channels, 8), r.bits8) << r.rate << "/" << r.channels;
    }
}

// A byte is the sample shifted right by 8, plus 128. The shift rounds down, so -1 gives 127 while
// 0 to 255 all give 128.
TEST(WritePCMConversion, EightBitMapping)
{
    LoadedFilter lf;
    TZelkFilter& f = lf.filter;
    const int32_t values[] = {-32768, -1, 0, 255, 256, 32767};
    const uint8_t bytes[] = {0, 127, 128, 128, 129, 255};
    std::fill(std::begin(FilterPeer::PCMSamples(f)), std::end(FilterPeer::PCMSamples(f)), 0);
    for (int i = 0; i < 6; ++i)
        FilterPeer::PCMSamples(f)[i] = values[i];
    ASSERT_EQ(f.FillWaveBuffer(2, 8), 768);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(FilterPeer::WaveBuffer8(f)[i], bytes[i]) << values[i];
    // The last sample is zero, and silence in 8-bit data is 128, not 0.
    EXPECT_EQ(FilterPeer::WaveBuffer8(f)[767], 128);
}

// The mix is (left + right) / 2 with integer division, so -3 and 0 give -1 where a shift would
// give -2. Two samples of -32768 add up to -65536, which is why the sum needs more than 16 bits.
TEST(WritePCMConversion, MonoMixTruncatesTowardZero)
{
    LoadedFilter lf;
    TZelkFilter& f = lf.filter;
    Fill(f, {{3, 0}, {-3, 0}, {32767, 32767}, {-32768, -32768}, {-32768, 32767}, {1, 2}});
    ASSERT_EQ(f.FillWaveBuffer(1, 16), 768);
    const int16_t expected[] = {1, -1, 32767, -32768, 0, 1};
    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(FilterPeer::WaveBuffer16(f)[n], expected[n]) << n;

    // The same mix is then reduced to a byte: the mixed -1 gives 127, and the mixed 1 gives 128.
    ASSERT_EQ(f.FillWaveBuffer(1, 8), 384);
    const uint8_t expected8[] = {128, 127, 255, 0, 128, 128};
    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(FilterPeer::WaveBuffer8(f)[n], expected8[n]) << n;
}

TEST(WritePCMConversion, StereoSixteenBitsIsTheSynthesisOutputInOrder)
{
    LoadedFilter lf;
    TZelkFilter& f = lf.filter;
    for (int i = 0; i < 768; ++i)
        FilterPeer::PCMSamples(f)[i] = (i * 97) % 65536 - 32768;
    ASSERT_EQ(f.FillWaveBuffer(2, 16), 1536);
    // The buffer is viewed as bytes so that the order in memory is tested, low byte first as WAVE
    // data requires, and not just the 16-bit values.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(FilterPeer::WaveBuffer16(f));
    for (int i = 0; i < 768; ++i) {
        uint16_t u = static_cast<uint16_t>(FilterPeer::PCMSamples(f)[i]);
        ASSERT_EQ(bytes[2 * i], u & 0xFF) << i;
        ASSERT_EQ(bytes[2 * i + 1], u >> 8) << i;
    }
}

// A lower rate is spread out to 384 pairs by putting each real pair at a multiple of the factor
// with zeros between. Values are scaled by 4 * factor, so 1000 becomes 4000, 8000 or 16000, and
// the larger gain makes up for the level lost to the zeros.
TEST(ReadPCMConversion, SixteenBitStereoByRate)
{
    LoadedFilter lf;
    TZelkFilter& f = lf.filter;
    struct Row {
        int32_t rate;
        int factor;
        bool up2, up4;
    };
    for (Row r : {Row{44100, 1, false, false}, Row{22050, 2, true, false}, Row{11025, 4, false, true}}) {
        SCOPED_TRACE(r.rate);
        const int32_t count = WaveFrameBytes(r.rate, 2, 16);
        // The count is in bytes, so half as many 16-bit words are filled, left and right with
        // opposite signs to catch swapped channels.
        for (int i = 0; i < count / 2; ++i)
            FilterPeer::WaveBuffer16(f)[i] = i % 2 ? -1000 : 1000;
        f.TakeWaveBuffer(r.rate, 2, 16, count);
        EXPECT_EQ(FilterPeer::Upsample2(f), r.up2);
        EXPECT_EQ(FilterPeer::Upsample4(f), r.up4);
        for (int n = 0; n < 384; ++n) {
            const bool real = n % r.factor == 0;
            ASSERT_EQ(FilterPeer::PCMSamples(f)[2 * n], real ? 4000 * r.factor : 0) << n;
            ASSERT_EQ(FilterPeer::PCMSamples(f)[2 * n + 1], real ? -4000 * r.factor : 0) << n;
        }
    }
}

// 16-bit words are multiplied by 4 * factor; bytes first become (byte - 128) * 256. At 44100 a
// byte of 200 gives 72 * 256 * 4 = 73728, and at 11025 a byte of 0 gives -128 * 256 * 16 =
// -524288. A mono sample goes to both channels.
TEST(ReadPCMConversion, Scales)
{
    LoadedFilter lf;
    TZelkFilter& f = lf.filter;
    struct Case {
        int32_t rate, channels, bits;
        int value; // the first sample (an 8-bit byte or a 16-bit word)
        int32_t left, right;
    };
    const Case cases[] = {
        {44100, 1, 8, 200, 73728, 73728},     {44100, 1, 8, 128, 0, 0},
        {44100, 1, 8, 0, -131072, -131072},   {44100, 1, 8, 255, 130048, 130048},
        {44100, 2, 16, -32768, -131072, 0},   {44100, 1, 16, 32767, 131068, 131068},
        {22050, 1, 16, -32768, -262144, -262144}, {11025, 2, 8, 0, -524288, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << "/" << c.channels << "/" << c.bits << " " << c.value);
        const int32_t count = WaveFrameBytes(c.rate, c.channels, c.bits);
        if (c.bits == 16) {
            // Everything but the first sample is silence in the buffer's own terms, 0 for words
            // and 128 for bytes, so all values after the first pair must come out as zero.
            std::fill(std::begin(FilterPeer::WaveBuffer16(f)), std::end(FilterPeer::WaveBuffer16(f)), 0);
            FilterPeer::WaveBuffer16(f)[0] = static_cast<int16_t>(c.value);
        } else {
            std::fill(std::begin(FilterPeer::WaveBuffer8(f)), std::end(FilterPeer::WaveBuffer8(f)), 128);
            FilterPeer::WaveBuffer8(f)[0] = static_cast<uint8_t>(c.value);
        }
        f.TakeWaveBuffer(c.rate, c.channels, c.bits, count);
        EXPECT_EQ(FilterPeer::PCMSamples(f)[0], c.left);
        EXPECT_EQ(FilterPeer::PCMSamples(f)[1], c.right);
        for (int i = 2; i < 768; ++i)
            ASSERT_EQ(FilterPeer::PCMSamples(f)[i], 0) << i;
    }
}

// The last argument counts the bytes that were really read. What lies beyond it in the staging
// buffer is stale and must be replaced by silence before it is converted.
TEST(ReadPCMConversion, ShortReadIsPaddedWithSilence)
{
    LoadedFilter lf;
    TZelkFilter& f = lf.filter;
    // What an earlier file left in the staging buffers.
    std::fill(std::begin(FilterPeer::WaveBuffer16(f)), std::end(FilterPeer::WaveBuffer16(f)), 12345);
    std::fill(std::begin(FilterPeer::WaveBuffer8(f)), std::end(FilterPeer::WaveBuffer8(f)), 7);

    FilterPeer::WaveBuffer16(f)[0] = 100;
    FilterPeer::WaveBuffer16(f)[1] = -100;
    // Four bytes are one 16-bit stereo pair. The 12345 left in the following words must not come
    // through.
    f.TakeWaveBuffer(44100, 2, 16, 4);
    EXPECT_EQ(FilterPeer::PCMSamples(f)[0], 400);
    EXPECT_EQ(FilterPeer::PCMSamples(f)[1], -400);
    for (int i = 2; i < 768; ++i)
        ASSERT_EQ(FilterPeer::PCMSamples(f)[i], 0) << i;

    FilterPeer::WaveBuffer8(f)[0] = 129;
    // One byte is one mono sample: (129 - 128) * 256 * 8 = 2048 in both channels. The padding has
    // to be 128 here, as zero bytes would turn into loud negative samples.
    f.TakeWaveBuffer(22050, 1, 8, 1);
    EXPECT_EQ(FilterPeer::PCMSamples(f)[0], 2048);
    EXPECT_EQ(FilterPeer::PCMSamples(f)[1], 2048);
    for (int i = 2; i < 768; ++i)
        ASSERT_EQ(FilterPeer::PCMSamples(f)[i], 0) << i;

    f.TakeWaveBuffer(11025, 2, 16, 0);
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(FilterPeer::PCMSamples(f)[i], 0) << i;
}

// The rate has to be checked before PCMSamples or the upsampling flags are written. Upsample2 is
// set beforehand so that a stray reset to false would be seen.
TEST(ReadPCMConversion, UnsupportedRateRaisesAndLeavesSamples)
{
    LoadedFilter lf;
    TZelkFilter& f = lf.filter;
    FilterPeer::PCMSamples(f)[0] = 55;
    FilterPeer::Upsample2(f) = true;
    for (int32_t rate : {48000, 32000, 8000, 0}) {
        try {
            f.TakeWaveBuffer(rate, 2, 16, 1536);
            FAIL() << rate;
        } catch (const nax::EStreamError& e) {
            EXPECT_EQ(e.Message, Unsupported);
        }
    }
    EXPECT_EQ(FilterPeer::PCMSamples(f)[0], 55);
    EXPECT_TRUE(FilterPeer::Upsample2(f));
}

// Only one or two channels with 8 or 16 bits pass. Each refused pair has one bad value beside a
// good one, so both arguments are shown to be checked.
TEST(ReadPCMConversion, FormatsTheBuffersCannotHoldAreRefused)
{
    for (auto [channels, bits] : {std::pair{3, 16}, {0, 16}, {2, 24}, {1, 32}, {2, 4}}) {
        try {
            TZelkFilter::CheckWaveFormat(channels, bits);
            FAIL() << channels << "/" << bits;
        } catch (const nax::EStreamError& e) {
            EXPECT_EQ(e.Message, Unsupported);
        }
    }
    for (auto [channels, bits] : {std::pair{1, 8}, {1, 16}, {2, 8}, {2, 16}})
        EXPECT_NO_THROW(TZelkFilter::CheckWaveFormat(channels, bits));
}
