// The stored frame: header fields, reading a frame into CodingTables with
// its bounded bit reader, and packing CodingTables into a written frame.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "CodingFixtures.h"
#include "TestSupport.h"
#include "coding/MpegFrame.h"
#include "platform/Exceptions.h"
#include "track/MpegStream.h"
#include "track/SilenceStream.h"
#include "coding/CodingMessages.h"
#include "MpegFrameTestPeer.h"

using namespace nax;
using codingtest::FrameBytes;
using codingtest::MemoryStream;

namespace {

// Tables filled with a pattern no frame reader produces, to see what it
// leaves alone.
void FillPattern(CodingTables& t)
{
    std::memset(t.Allocation, 0xA5, sizeof(t.Allocation));
    std::memset(t.ScaleIndex, 0x5A, sizeof(t.ScaleIndex));
    std::memset(t.SampleCode, 0x3C, sizeof(t.SampleCode));
}

bool SameTables(const CodingTables& a, const CodingTables& b)
{
    return std::memcmp(&a, &b, sizeof(CodingTables)) == 0;
}

void ExpectSilent(const CodingTables& t)
{
    for (int ch = 0; ch < Channels; ++ch)
        for (int k = 0; k < Subbands; ++k) {
            EXPECT_EQ(t.Allocation[ch][k], 0);
            EXPECT_EQ(t.ScaleIndex[ch][k], 63);
            for (int s = 0; s < Slots; ++s)
                EXPECT_EQ(t.SampleCode[ch][s][k], 0);
        }
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    return naxtest::ReadFile(path);
}

struct Fixture {
    CodingTables Tables;
    naxtest::RecordingUserInterface UI;
    TMPEGFrame Frame{Tables, UI};
};

} // namespace

// ---------------------------------------------------------------- header

TEST(ZelkHeader, FieldsAndFrameSize)
{
    TZelkHeader h;
    EXPECT_EQ(std::vector<uint8_t>(h.Bytes, h.Bytes + 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xC4, 0x00}));
    EXPECT_FALSE(h.FixedSize);
    EXPECT_TRUE(h.IsValid());

    struct Case {
        uint8_t Byte2, Byte3;
        bool Fixed;
        int Frequency, Mode;
        bool Padding;
        int32_t Size;
    };
    const Case cases[] = {
        {0xC0, 0x00, false, 0, 0, false, 416}, {0xC2, 0x00, false, 0, 0, true, 420},
        {0xC0, 0x00, true, 0, 0, false, 420},  {0xC4, 0x40, false, 1, 1, false, 384},
        {0xCA, 0x80, true, 2, 2, true, 576},   {0xFC, 0xC0, true, 3, 3, false, 0},
    };
    for (const Case& c : cases) {
        const uint8_t bytes[4] = {0xFF, 0xFF, c.Byte2, c.Byte3};
        h.SetBytes(bytes);
        h.FixedSize = c.Fixed;
        SCOPED_TRACE(testing::Message() << std::hex << int(c.Byte2) << " fixed " << c.Fixed);
        EXPECT_EQ(h.SamplingFrequency(), c.Frequency);
        EXPECT_EQ(h.Mode(), c.Mode);
        EXPECT_EQ(h.Padding(), c.Padding);
        EXPECT_EQ(h.FrameSize(), c.Size);
    }

    CodingTables t;
    naxtest::RecordingUserInterface ui;
    TMPEGFrame f(t, ui);
    EXPECT_TRUE(f.GetHeader().FixedSize);
}

// ---------------------------------------------------------------- reading

TEST(MpegFrameRead, ReadsExactlyTheFrameSizeOfItsHeader)
{
    struct Case {
        uint8_t Byte2;
        int BodyLength;
    };
    // 44.1 kHz with and without padding, 48 and 32 kHz, and bit-rate
    // indexes 13..15 read as 384 kbit/s.
    const Case cases[] = {{0xC0, 416}, {0xC2, 416}, {0xC4, 380}, {0xC8, 572},
                          {0xD0, 416}, {0xE2, 416}, {0xF4, 380}, {0xF8, 572}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.Byte2));
        Fixture x;
        FillPattern(x.Tables);
        MemoryStream s(FrameBytes({0xFF, 0xFF, c.Byte2, 0x00}, c.BodyLength));
        const auto next = FrameBytes({0xFF, 0xFF, 0xC0, 0x00}, 416, 0x11); // allocation 2/2 everywhere
        s.Append(next);
        x.Frame.ReadFrom(s);
        EXPECT_TRUE(x.Frame.IsValid());
        EXPECT_EQ(s.Pos, 4u + static_cast<size_t>(c.BodyLength));
        ExpectSilent(x.Tables);
        x.Frame.ReadFrom(s);
        EXPECT_TRUE(x.Frame.IsValid());
        EXPECT_EQ(x.Tables.Allocation[1][31], 2);
        EXPECT_EQ(s.Pos, s.Data.size());
    }
}

TEST(MpegFrameRead, GeneratedSilenceFramesReadAsSilence)
{
    for (int32_t size : {420, 384, 576}) {
        SCOPED_TRACE(size);
        TSilenceStream silence(size);
        std::vector<uint8_t> bytes(static_cast<size_t>(2 * size));
        ASSERT_EQ(silence.Read(bytes.data(), 2 * size), 2 * size);
        MemoryStream s(bytes);
        Fixture x;
        FillPattern(x.Tables);
        for (int frame = 0; frame < 2; ++frame) {
            x.Frame.ReadFrom(s);
            ASSERT_TRUE(x.Frame.IsValid());
            ExpectSilent(x.Tables);
        }
        EXPECT_EQ(s.Pos, bytes.size());
    }
}

TEST(MpegFrameRead, InvalidHeaderLeavesBodyAndTablesAlone)
{
    const std::vector<std::vector<uint8_t>> headers = {
        {0x7F, 0xFF, 0xC0, 0x00}, // sync
        {0xFF, 0xEF, 0xC0, 0x00}, // sync
        {0xFF, 0xF7, 0xC0, 0x00}, // ID 0
        {0xFF, 0xFB, 0xC0, 0x00}, // layer III
        {0xFF, 0xFE, 0xC0, 0x00}, // CRC follows
        {0xFF, 0xFF, 0xB0, 0x00}, // bit-rate index 11
        {0xFF, 0xFF, 0x40, 0x00}, // bit-rate index 4
    };
    for (const auto& header : headers) {
        SCOPED_TRACE(testing::Message() << std::hex << int(header[1]) << " " << int(header[2]));
        Fixture x;
        FillPattern(x.Tables);
        std::memset(nax::TMPEGFrameTestPeer::Body(x.Frame), 0x77, nax::TMPEGFrame::BodySize);
        const CodingTables before = x.Tables;
        MemoryStream s(FrameBytes(header, 416, 0x22));
        x.Frame.ReadFrom(s);
        EXPECT_FALSE(x.Frame.IsValid());
        EXPECT_EQ(s.Pos, 4u);
        EXPECT_TRUE(SameTables(x.Tables, before));
        EXPECT_EQ(x.Frame.GetBody()[0], 0x77);
        EXPECT_EQ(x.Frame.GetBody()[571], 0x77);
        EXPECT_TRUE(x.UI.Messages.empty());
        EXPECT_EQ(std::memcmp(x.Frame.GetHeader().Bytes, header.data(), 4), 0);
    }
}

TEST(MpegFrameRead, OtherThanStereoIsRefusedWithOneBox)
{
    for (uint8_t mode : {0x40, 0x80, 0xC0}) {
        Fixture x;
        FillPattern(x.Tables);
        const CodingTables before = x.Tables;
        MemoryStream s(FrameBytes({0xFF, 0xFF, 0xC0, mode}, 416));
        x.Frame.ReadFrom(s);
        EXPECT_FALSE(x.Frame.IsValid());
        EXPECT_EQ(std::vector<uint8_t>(x.Frame.GetHeader().Bytes, x.Frame.GetHeader().Bytes + 4),
                  (std::vector<uint8_t>{0, 0, 0, 0}));
        ASSERT_EQ(x.UI.Messages.size(), 1u);
        EXPECT_EQ(x.UI.Messages[0].Text, nax::CodingMessages::JointStereo);
        EXPECT_EQ(x.UI.Messages[0].Type, TMsgDlgType::mtError);
        EXPECT_EQ(x.UI.Messages[0].Buttons, static_cast<TMsgDlgButtons>(mbOK));
        EXPECT_EQ(s.Pos, 4u);
        EXPECT_TRUE(SameTables(x.Tables, before));
    }
}

TEST(MpegFrameRead, MissingHeaderBytes)
{
    // None left: the header becomes zero, silently.
    {
        Fixture x;
        MemoryStream s;
        x.Frame.ReadFrom(s);
        EXPECT_FALSE(x.Frame.IsValid());
        EXPECT_EQ(std::vector<uint8_t>(x.Frame.GetHeader().Bytes, x.Frame.GetHeader().Bytes + 4),
                  (std::vector<uint8_t>{0, 0, 0, 0}));
        EXPECT_TRUE(x.UI.Messages.empty());
    }
    // One to three: only those bytes are replaced.
    for (size_t delivered = 1; delivered <= 3; ++delivered) {
        SCOPED_TRACE(delivered);
        Fixture x;
        MemoryStream s(FrameBytes({0xFF, 0xFF, 0xC4, 0x00}, 380));
        x.Frame.ReadFrom(s);
        ASSERT_TRUE(x.Frame.IsValid());
        MemoryStream tail(std::vector<uint8_t>{0xAB, 0xCD, 0xEF});
        tail.Data.resize(delivered);
        x.Frame.ReadFrom(tail);
        std::vector<uint8_t> expected = {0xFF, 0xFF, 0xC4, 0x00};
        std::copy(tail.Data.begin(), tail.Data.end(), expected.begin());
        EXPECT_EQ(std::vector<uint8_t>(x.Frame.GetHeader().Bytes, x.Frame.GetHeader().Bytes + 4), expected);
        EXPECT_FALSE(x.Frame.IsValid());
    }
}

TEST(MpegFrameRead, ShortBodyAndReservedFrequencyRaise)
{
    Fixture x;
    FillPattern(x.Tables);
    const CodingTables before = x.Tables;
    MemoryStream shortBody(FrameBytes({0xFF, 0xFF, 0xC0, 0x00}, 100, 0x99));
    try {
        x.Frame.ReadFrom(shortBody);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, nax::CodingMessages::InvalidFrameRead);
    }
    EXPECT_EQ(x.Frame.GetBody()[99], 0x99);
    EXPECT_TRUE(SameTables(x.Tables, before));

    MemoryStream reserved(FrameBytes({0xFF, 0xFF, 0xCC, 0x00}, 416));
    try {
        x.Frame.ReadFrom(reserved);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, nax::CodingMessages::InvalidFrameRead);
    }
    EXPECT_EQ(reserved.Reads, 1); // the header only: no body asked for
    EXPECT_EQ(reserved.Pos, 4u);
    EXPECT_TRUE(SameTables(x.Tables, before));
}

// A corrupt frame whose allocation wants more bits than its body holds: the
// missing bits read as zero, also where Body still holds a longer frame read
// before.
TEST(MpegFrameRead, BitReaderStopsAtTheBodyOfThisFrame)
{
    struct Case {
        uint8_t Byte2;
        int BodyLength;
        int FullCodes;      // 15-bit codes of all ones
        uint16_t Partial;   // the code cut by the body's end
    };
    // After 32 allocation bytes and 64 six-bit scale factors.
    const Case cases[] = {{0xC4, 380, 160, 0}, {0xC0, 416, 179, 0x7000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.BodyLength);
        Fixture x;
        MemoryStream s(FrameBytes({0xFF, 0xFF, 0xC8, 0x00}, 572, 0xFF));
        std::fill(s.Data.begin() + 4, s.Data.begin() + 36, 0xEE);
        auto corrupt = FrameBytes({0xFF, 0xFF, c.Byte2, 0x00}, c.BodyLength, 0xFF);
        std::fill(corrupt.begin() + 4, corrupt.begin() + 36, 0xEE); // nb 15 everywhere
        s.Append(corrupt);
        x.Frame.ReadFrom(s);
        ASSERT_TRUE(x.Frame.IsValid());
        EXPECT_EQ(x.Tables.SampleCode[0][3][0], 0x7FFF); // code 192: the 32 kHz frame holds 262
        x.Frame.ReadFrom(s);
        ASSERT_TRUE(x.Frame.IsValid());
        int n = 0;
        for (int slot = 0; slot < Slots; ++slot)
            for (int k = 0; k < Subbands; ++k)
                for (int ch = 0; ch < Channels; ++ch, ++n) {
                    EXPECT_EQ(x.Tables.Allocation[ch][k], 15);
                    EXPECT_EQ(x.Tables.ScaleIndex[ch][k], 63);
                    const uint16_t expected = n < c.FullCodes ? 0x7FFF : n == c.FullCodes ? c.Partial : 0;
                    ASSERT_EQ(x.Tables.SampleCode[ch][slot][k], expected) << "code " << n;
                }
    }
}

namespace {

// The bit reader of the frame format, step by step, over a copy of a body of
// which the first length bytes were read: 16-bit words from byte 32 on, the
// first loaded before any field, bytes from length on reading as zero.
struct WordReader {
    WordReader(const uint8_t* body, int32_t length) : Body(body), Length(length)
    {
        Cache = static_cast<uint16_t>((Byte(32) << 8) | Byte(33));
    }
    uint32_t Byte(int32_t i) const { return i < Length ? Body[i] : 0; }
    uint16_t Read(int n)
    {
        const int take = std::min(n, Left);
        uint32_t value = (uint32_t{Cache} >> (Left - take)) & ((1u << take) - 1);
        Left -= take;
        n -= take;
        if (n > 0) {
            Cache = static_cast<uint16_t>((Byte(Index) << 8) | Byte(Index + 1));
            Index += 2;
            value = (value << n) | ((uint32_t{Cache} >> (16 - n)) & ((1u << n) - 1));
            Left = 16 - n;
        }
        return static_cast<uint16_t>(value);
    }
    const uint8_t* Body;
    int32_t Length;
    int32_t Index = 34;
    int Left = 16;
    uint16_t Cache = 0;
};

// What reading the body now in the frame gives, field by field.
void ReadAsTheFormatSays(const TMPEGFrame& frame, CodingTables& t, WordReader& r)
{
    for (int k = 0; k < Subbands; ++k) {
        const int a[2] = {frame.GetBody()[k] >> 4, frame.GetBody()[k] & 0x0F};
        for (int ch = 0; ch < Channels; ++ch)
            t.Allocation[ch][k] = static_cast<uint8_t>(a[ch] != 0 ? a[ch] + 1 : 0);
    }
    for (int k = 0; k < Subbands; ++k)
        for (int ch = 0; ch < Channels; ++ch)
            t.ScaleIndex[ch][k] = t.Allocation[ch][k] != 0 ? static_cast<uint8_t>(r.Read(6)) : uint8_t{63};
    for (int s = 0; s < Slots; ++s)
        for (int k = 0; k < Subbands; ++k)
            for (int ch = 0; ch < Channels; ++ch) {
                const int nb = t.Allocation[ch][k];
                t.SampleCode[ch][s][k] = nb != 0 ? r.Read(nb) : uint16_t{0};
            }
}

} // namespace

// Frames of every rate with random allocations (codes 0..14), many of them
// asking for more bits than their body holds, and random bytes, read after
// one another so that Body still holds a longer frame's bytes after a
// shorter one: the tables and the reader's state are those of the bit reader
// the format defines.
TEST(MpegFrameRead, RandomFramesReadAsTheBitReaderDefines)
{
    std::mt19937 rng(31337);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> code(0, 14);
    const uint8_t rates[] = {0xC0, 0xC2, 0xC4, 0xC8};
    MemoryStream s;
    constexpr int FrameCount = 600;
    for (int f = 0; f < FrameCount; ++f) {
        const uint8_t rate = rates[f % 4 == 3 ? f / 4 % 4 : byte(rng) % 4];
        const int body = rate == 0xC4 ? 380 : rate == 0xC8 ? 572 : 416;
        auto bytes = FrameBytes({0xFF, 0xFF, rate, 0x00}, body);
        for (size_t i = 4; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(byte(rng));
        // Allocation codes up to a random ceiling, so that the frames range
        // from nearly empty to far more than the body holds; a few all 0.
        const int ceiling = f % 50 == 7 ? 0 : 1 + f % 14;
        for (int k = 0; k < Subbands; ++k) {
            const int a0 = std::min(code(rng), ceiling), a1 = std::min(code(rng), ceiling);
            bytes[4 + static_cast<size_t>(k)] = static_cast<uint8_t>(a0 << 4 | a1);
        }
        s.Append(bytes);
    }

    Fixture x;
    for (int f = 0; f < FrameCount; ++f) {
        SCOPED_TRACE(f);
        x.Frame.ReadFrom(s);
        ASSERT_TRUE(x.Frame.IsValid());
        CodingTables expected;
        WordReader r(x.Frame.GetBody(), nax::TMPEGFrameTestPeer::BodyLength(x.Frame));
        ReadAsTheFormatSays(x.Frame, expected, r);
        ASSERT_TRUE(SameTables(x.Tables, expected));
        EXPECT_EQ(nax::TMPEGFrameTestPeer::ReadIndex(x.Frame), r.Index);
        EXPECT_EQ(nax::TMPEGFrameTestPeer::BitsLeft(x.Frame), r.Left);
        EXPECT_EQ(nax::TMPEGFrameTestPeer::BitCache(x.Frame), r.Cache);
    }
    EXPECT_EQ(s.Pos, s.Data.size());
}

// ReadBits itself, for field widths 1..16 in random order, from the
// position a frame's reading sets up to past the end of the body.
TEST(MpegFrameRead, ReadBitsFollowsTheBitReaderOfTheFormat)
{
    std::mt19937 rng(4711);
    std::uniform_int_distribution<int> width(1, 16);
    for (int body : {380, 416, 572}) {
        SCOPED_TRACE(body);
        Fixture x;
        for (auto& b : nax::TMPEGFrameTestPeer::Body(x.Frame))
            b = static_cast<uint8_t>(rng());
        nax::TMPEGFrameTestPeer::BodyLength(x.Frame) = body;
        nax::TMPEGFrameTestPeer::ReadIndex(x.Frame) = 34;
        nax::TMPEGFrameTestPeer::BitsLeft(x.Frame) = 16;
        nax::TMPEGFrameTestPeer::BitCache(x.Frame) = static_cast<uint16_t>(x.Frame.GetBody()[32] << 8 | x.Frame.GetBody()[33]);
        WordReader r(x.Frame.GetBody(), body);
        for (int i = 0; i < 700; ++i) {
            const int n = width(rng);
            ASSERT_EQ(x.Frame.ReadBits(n), r.Read(n)) << "field " << i << " of " << n << " bits";
            ASSERT_EQ(nax::TMPEGFrameTestPeer::ReadIndex(x.Frame), r.Index);
            ASSERT_EQ(nax::TMPEGFrameTestPeer::BitsLeft(x.Frame), r.Left);
            ASSERT_EQ(nax::TMPEGFrameTestPeer::BitCache(x.Frame), r.Cache);
        }
        EXPECT_GT(nax::TMPEGFrameTestPeer::ReadIndex(x.Frame), body + 32); // well past the body
    }
}

// Code 15 is forbidden: such a frame reads as a silent frame that stays
// valid, and the frame after it is read in step.
TEST(MpegFrameRead, ForbiddenAllocationCodeReadsAsSilence)
{
    struct Case {
        int Subband;
        int Channel;
    };
    for (const Case& c : {Case{0, 0}, Case{17, 1}, Case{31, 0}}) {
        SCOPED_TRACE(testing::Message() << c.Subband << "/" << c.Channel);
        Fixture x;
        auto bad = FrameBytes({0xFF, 0xFF, 0xC0, 0x00}, 416, 0x00);
        for (int k = 0; k < 32; ++k)
            bad[4 + static_cast<size_t>(k)] = 0x23;
        bad[4 + static_cast<size_t>(c.Subband)] = c.Channel == 0 ? 0xF3 : 0x2F;
        std::fill(bad.begin() + 36, bad.end(), 0x5B);
        auto good = FrameBytes({0xFF, 0xFF, 0xC0, 0x00}, 416, 0x00);
        good[4] = 0x10; // sub-band 0: nb 2 left, nothing right
        good[36] = 0x0B; // scale factor 2, then the first code 11
        good[37] = 0x40; // the second code 01
        MemoryStream s(bad);
        s.Append(good);

        x.Frame.ReadFrom(s);
        EXPECT_TRUE(x.Frame.IsValid());
        ExpectSilent(x.Tables);
        EXPECT_EQ(s.Pos, 420u);

        x.Frame.ReadFrom(s);
        ASSERT_TRUE(x.Frame.IsValid());
        EXPECT_EQ(x.Tables.Allocation[0][0], 2);
        EXPECT_EQ(x.Tables.Allocation[1][0], 0);
        EXPECT_EQ(x.Tables.ScaleIndex[0][0], 2);
        EXPECT_EQ(x.Tables.SampleCode[0][0][0], 3);
        EXPECT_EQ(x.Tables.SampleCode[0][1][0], 1);
    }
}

// ---------------------------------------------------------------- writing

namespace {

// A new track in its own directory; the fragment's bytes after the stream
// is closed.
struct WrittenTrack {
    std::string Dir = naxtest::MakeTempDir("coding-write");
    naxtest::RecordingUserInterface UI;
    std::string Fragment;

    template <typename F> void Write(F&& writeFrames)
    {
        TMPEGStream s(Dir + "OUT.TRK", fmCreate, UI);
        Fragment = s.FragmentName;
        writeFrames(s);
    }
    std::vector<uint8_t> Frames() const
    {
        auto b = FileBytes(Dir + Fragment);
        return std::vector<uint8_t>(b.begin() + std::min<size_t>(2, b.size()), b.end());
    }
    std::vector<uint8_t> Levels() const { return FileBytes(Dir + Fragment.substr(0, 8) + ".LVL"); }
};

} // namespace

TEST(MpegFrameWrite, SilentFrameIsHeaderAndZeros)
{
    Fixture x;
    const uint8_t header48[4] = {0xFF, 0xFF, 0xC4, 0x00};
    x.Frame.SetHeaderBytes(header48);
    std::memset(nax::TMPEGFrameTestPeer::Body(x.Frame), 0xFF, nax::TMPEGFrame::BodySize);
    nax::TMPEGFrameTestPeer::Level(x.Frame) = 0x1234;
    WrittenTrack track;
    track.Write([&](TMPEGStream& s) { x.Frame.WriteTo(s); });

    std::vector<uint8_t> expected = FrameBytes({0xFF, 0xFF, 0xC0, 0x00}, 416);
    EXPECT_EQ(track.Frames(), expected);
    EXPECT_EQ(track.Levels(), (std::vector<uint8_t>{0x34, 0x12}));
    EXPECT_EQ(std::vector<uint8_t>(x.Frame.GetHeader().Bytes, x.Frame.GetHeader().Bytes + 4),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xC0, 0x00}));
    EXPECT_EQ(x.Frame.GetBody()[416], 0); // the whole body is cleared
    EXPECT_EQ(x.Frame.GetBody()[571], 0);
}

TEST(MpegFrameWrite, WriteThenReadGivesBackTheTables)
{
    constexpr int FrameCount = 40;
    std::mt19937 rng(20240611);
    std::vector<CodingTables> written(FrameCount);
    Fixture x;
    WrittenTrack track;
    track.Write([&](TMPEGStream& s) {
        for (int f = 0; f < FrameCount; ++f) {
            codingtest::RandomTables(written[static_cast<size_t>(f)], rng);
            x.Tables = written[static_cast<size_t>(f)];
            nax::TMPEGFrameTestPeer::Level(x.Frame) = static_cast<uint16_t>(f * 257);
            x.Frame.WriteTo(s);
        }
    });
    MemoryStream s(track.Frames());
    ASSERT_EQ(s.Data.size(), static_cast<size_t>(FrameCount) * 420);
    EXPECT_EQ(track.Levels().size(), static_cast<size_t>(FrameCount) * 2);

    CodingTables read;
    naxtest::RecordingUserInterface ui;
    TMPEGFrame reader(read, ui);
    for (int f = 0; f < FrameCount; ++f) {
        SCOPED_TRACE(f);
        const CodingTables& w = written[static_cast<size_t>(f)];
        reader.ReadFrom(s);
        ASSERT_TRUE(reader.IsValid());
        for (int ch = 0; ch < Channels; ++ch)
            for (int k = 0; k < Subbands; ++k) {
                const int nb = w.Allocation[ch][k];
                ASSERT_EQ(read.Allocation[ch][k], nb);
                ASSERT_EQ(read.ScaleIndex[ch][k], nb != 0 ? w.ScaleIndex[ch][k] : 63);
                for (int slot = 0; slot < Slots; ++slot)
                    ASSERT_EQ(read.SampleCode[ch][slot][k], nb != 0 ? w.SampleCode[ch][slot][k] >> (16 - nb) : 0);
            }
    }
}

// The last sample bit ending inside a byte: its bits stand from bit 7
// downward, everything after is zero.
TEST(MpegFrameWrite, PartlyFilledLastByte)
{
    struct Case {
        std::vector<std::pair<int, int>> Coded; // (channel, nb) in sub-band 0
        int EndBit;
    };
    const Case cases[] = {
        {{{0, 2}}, 256 + 6 + 24},          // 6 bits into byte 35
        {{{1, 3}}, 256 + 6 + 36},          // 2 bits into byte 37
        {{{0, 2}, {1, 2}}, 256 + 12 + 48}, // 4 bits into byte 39
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.EndBit);
        Fixture x;
        for (auto [ch, nb] : c.Coded) {
            x.Tables.Allocation[ch][0] = static_cast<uint8_t>(nb);
            x.Tables.ScaleIndex[ch][0] = 63;
            for (int s = 0; s < Slots; ++s)
                x.Tables.SampleCode[ch][s][0] = 0xFFFF;
        }
        WrittenTrack track;
        track.Write([&](TMPEGStream& s) { x.Frame.WriteTo(s); });
        const auto bytes = track.Frames();
        ASSERT_EQ(bytes.size(), 420u);
        const uint8_t* body = bytes.data() + 4;
        EXPECT_EQ(nax::TMPEGFrameTestPeer::WritePos(x.Frame), c.EndBit);
        for (int i = 32; i < c.EndBit / 8; ++i)
            ASSERT_EQ(body[i], 0xFF) << i;
        EXPECT_EQ(body[c.EndBit / 8], static_cast<uint8_t>(0xFF00 >> (c.EndBit % 8)));
        for (int i = c.EndBit / 8 + 1; i < 416; ++i)
            ASSERT_EQ(body[i], 0) << i;
    }
}

// Packing gathers many bits at a time; it must put every bit where the bit
// writer of the format, one bit at a time, puts it: for tables of every
// size, allocations beyond 16 bits and tables that overrun the body.
TEST(MpegFrameWrite, PackingPlacesEveryBitAsTheBitWriter)
{
    std::mt19937 rng(1224);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Fixture x;
        const int kind = round % 3; // within a written frame / any code / overrunning the body
        if (kind == 0)
            codingtest::RandomTables(x.Tables, rng);
        else
            for (int ch = 0; ch < Channels; ++ch)
                for (int k = 0; k < Subbands; ++k) {
                    const int a = pick(0, 3) == 0 ? 0 : (kind == 1 ? pick(1, 16) : pick(12, 40));
                    x.Tables.Allocation[ch][k] = static_cast<uint8_t>(a);
                    x.Tables.ScaleIndex[ch][k] = static_cast<uint8_t>(pick(0, 255));
                    for (int s = 0; s < Slots; ++s)
                        x.Tables.SampleCode[ch][s][k] = static_cast<uint16_t>(pick(0, 0xFFFF));
                }

        // The reference: the allocation bytes, then WriteBits field by field.
        CodingTables copy = x.Tables;
        naxtest::RecordingUserInterface ui;
        TMPEGFrame reference(copy, ui);
        for (int k = 0; k < Subbands; ++k) {
            const uint8_t a0 = copy.Allocation[0][k];
            const uint8_t a1 = copy.Allocation[1][k];
            nax::TMPEGFrameTestPeer::Body(reference)[k] = static_cast<uint8_t>((a0 != 0 ? ((a0 - 1) & 0x0F) << 4 : 0) |
                                                     (a1 != 0 ? (a1 - 1) & 0x0F : 0));
        }
        nax::TMPEGFrameTestPeer::WritePos(reference) = 256;
        for (int k = 0; k < Subbands; ++k)
            for (int ch = 0; ch < Channels; ++ch)
                if (copy.Allocation[ch][k] != 0)
                    reference.WriteBits(6, static_cast<uint16_t>(copy.ScaleIndex[ch][k] << 10));
        for (int s = 0; s < Slots; ++s)
            for (int k = 0; k < Subbands; ++k)
                for (int ch = 0; ch < Channels; ++ch)
                    if (copy.Allocation[ch][k] != 0)
                        reference.WriteBits(copy.Allocation[ch][k], copy.SampleCode[ch][s][k]);

        std::memset(nax::TMPEGFrameTestPeer::Body(x.Frame), 0xFF, TMPEGFrame::BodySize);
        x.Frame.Pack();
        ASSERT_EQ(std::memcmp(x.Frame.GetBody(), reference.GetBody(), TMPEGFrame::BodySize), 0);
        EXPECT_EQ(nax::TMPEGFrameTestPeer::WritePos(x.Frame), nax::TMPEGFrameTestPeer::WritePos(reference));
        EXPECT_EQ(std::memcmp(x.Frame.GetHeader().Bytes, WrittenHeaderBytes, 4), 0);
    }
}
