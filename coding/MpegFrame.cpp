// Reading a stored frame into CodingTables and packing CodingTables into a
// stored frame.
#include "coding/MpegFrame.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "coding/CodingMessages.h"
#include "platform/Exceptions.h"
#include "track/MpegStream.h"

namespace nax {

namespace {

// 2^k - 1 for k = 0..16.
constexpr uint16_t BitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                                  0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// The single bits of a 16-bit value, bit 15 first.
constexpr uint16_t SingleBit[16] = {0x8000, 0x4000, 0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100,
                                    0x0080, 0x0040, 0x0020, 0x0010, 0x0008, 0x0004, 0x0002, 0x0001};

// The allocation code that no frame may carry (16 bits per sample).
constexpr uint8_t ForbiddenAllocationCode = 15;

// The most bits an allocation without that code asks for after the
// allocation bytes: nb 15 everywhere.
constexpr int32_t MaxBitsAsked = Channels * Subbands * (6 + Slots * 15);

} // namespace

// ---------------------------------------------------------------- header

bool TZelkHeader::IsValid() const
{
    return (Bytes[0] & Bytes[1]) == HeaderSyncByte && (Bytes[2] & HeaderRateIndexMask) == HeaderRateIndexMask;
}

int TZelkHeader::Mode() const
{
    return Bytes[3] >> 6;
}

int TZelkHeader::SamplingFrequency() const
{
    return SamplingFrequencyField(Bytes[2]);
}

bool TZelkHeader::Padding() const
{
    return PaddingBit(Bytes[2]);
}

int32_t TZelkHeader::FrameSize() const
{
    return FrameSizeOfField(SamplingFrequency(), Padding() || FixedSize);
}

void TZelkHeader::ReadFrom(TStream& stream)
{
    if (stream.Read(Bytes, 4) <= 0)
        std::memset(Bytes, 0, sizeof(Bytes));
}

void TZelkHeader::WriteTo(TStream& stream)
{
    stream.Write(Bytes, 4);
}

void TZelkHeader::SetBytes(const uint8_t bytes[4])
{
    std::memcpy(Bytes, bytes, sizeof(Bytes));
}

// ---------------------------------------------------------------- frame

TMPEGFrame::TMPEGFrame(CodingTables& tables, TUserInterface& ui) : Tables(tables), UI(ui)
{
    Header.FixedSize = true;
}

void TMPEGFrame::ReadFrom(TStream& stream)
{
    Header.ReadFrom(stream);
    if (Header.Mode() != 0) {
        UI.MessageDlg(CodingMessages::JointStereo, TMsgDlgType::mtError, mbOK);
        static constexpr uint8_t Zero[4] = {0, 0, 0, 0};
        Header.SetBytes(Zero);
    }
    if (!Header.IsValid())
        return;

    const int32_t n = Header.FrameSize() - FrameHeaderBytes;
    if (n <= 0)
        throw Exception(CodingMessages::InvalidFrameRead);
    const int32_t got = stream.Read(Body, n);
    BodyLength = std::clamp<int32_t>(got, 0, n);
    if (got != n)
        throw Exception(CodingMessages::InvalidFrameRead);

    // A forbidden allocation code makes the whole frame untrustworthy: it is
    // taken as a silent frame. It stays valid, so a run goes on in step with
    // the frames that follow.
    bool forbidden = false;
    for (int k = 0; k < Subbands; ++k)
        if ((Body[k] >> 4) == ForbiddenAllocationCode || (Body[k] & 0x0F) == ForbiddenAllocationCode)
            forbidden = true;
    if (forbidden) {
        std::memset(Tables.Allocation, 0, sizeof(Tables.Allocation));
        std::memset(Tables.ScaleIndex, 63, sizeof(Tables.ScaleIndex));
        std::memset(Tables.SampleCode, 0, sizeof(Tables.SampleCode));
        return;
    }

    for (int k = 0; k < Subbands; ++k) {
        const uint8_t a0 = Body[k] >> 4;
        const uint8_t a1 = Body[k] & 0x0F;
        Tables.Allocation[0][k] = a0 != 0 ? static_cast<uint8_t>(a0 + 1) : 0;
        Tables.Allocation[1][k] = a1 != 0 ? static_cast<uint8_t>(a1 + 1) : 0;
    }

    ReadBody();
}

void TMPEGFrame::ReadBody()
{
    // The scale factors and the sample codes form one bit sequence from
    // Body[32] on: the body bytes read for this frame, then zero bits. This
    // is what ReadBits delivers, taken here from a copy that holds the bytes
    // asked for and eight more, so that every field is one load.
    int32_t asked = 0; // bits
    int active = 0;
    uint16_t place[Channels * Subbands]; // of the code in SampleCode[ch][0]
    uint8_t width[Channels * Subbands];
    for (int k = 0; k < Subbands; ++k)
        for (int ch = 0; ch < Channels; ++ch) {
            const int nb = Tables.Allocation[ch][k];
            if (nb == 0)
                continue;
            asked += 6 + Slots * nb;
            place[active] = static_cast<uint16_t>(ch * Slots * Subbands + k);
            width[active] = static_cast<uint8_t>(nb);
            ++active;
        }

    uint8_t bits[MaxBitsAsked / 8 + 16];
    const int32_t wanted = (asked + 7) / 8 + 8;
    const int32_t present = std::clamp<int32_t>(BodyLength - 32, 0, wanted);
    std::memcpy(bits, Body + 32, static_cast<size_t>(present));
    std::memset(bits + present, 0, static_cast<size_t>(wanted - present));

    int32_t pos = 0;
    // n from 1 to 16 bits at pos, right-aligned.
    auto field = [&bits, &pos](int n) {
        uint64_t word;
        std::memcpy(&word, bits + (pos >> 3), sizeof word);
        if constexpr (std::endian::native == std::endian::little)
            word = __builtin_bswap64(word);
        const uint32_t value = static_cast<uint32_t>((word << (pos & 7)) >> (64 - n));
        pos += n;
        return static_cast<uint16_t>(value);
    };

    for (int k = 0; k < Subbands; ++k)
        for (int ch = 0; ch < Channels; ++ch)
            Tables.ScaleIndex[ch][k] =
                Tables.Allocation[ch][k] != 0 ? static_cast<uint8_t>(field(6)) : uint8_t{63};

    std::memset(Tables.SampleCode, 0, sizeof(Tables.SampleCode));
    uint16_t* codes = &Tables.SampleCode[0][0][0];
    for (int s = 0; s < Slots; ++s) {
        uint16_t* slot = codes + s * Subbands;
        for (int i = 0; i < active; ++i)
            slot[place[i]] = field(width[i]);
    }

    // The reader's state as ReadBits leaves it after these fields: 16-bit
    // words loaded from Body[32] on, the first one before any field.
    const int32_t words = std::max<int32_t>(1, (asked + 15) / 16);
    ReadIndex = static_cast<uint16_t>(32 + 2 * words);
    BitsLeft = static_cast<uint16_t>(16 * words - asked);
    const int32_t last = ReadIndex - 2;
    const uint32_t hi = last < BodyLength ? Body[last] : 0;
    const uint32_t lo = last + 1 < BodyLength ? Body[last + 1] : 0;
    BitCache = static_cast<uint16_t>((hi << 8) | lo);
}

uint16_t TMPEGFrame::ReadBits(int n)
{
    const int take = std::min<int>(n, BitsLeft);
    uint32_t value = (static_cast<uint32_t>(BitCache) >> (BitsLeft - take)) & BitMask[take];
    BitsLeft = static_cast<uint16_t>(BitsLeft - take);
    n -= take;
    if (n > 0) {
        // Bytes beyond those read for this frame count as zero bits.
        const uint32_t hi = ReadIndex < BodyLength ? Body[ReadIndex] : 0;
        const uint32_t lo = ReadIndex + 1 < BodyLength ? Body[ReadIndex + 1] : 0;
        BitCache = static_cast<uint16_t>((hi << 8) | lo);
        ReadIndex = static_cast<uint16_t>(ReadIndex + 2);
        value = (value << n) | ((static_cast<uint32_t>(BitCache) >> (16 - n)) & BitMask[n]);
        BitsLeft = static_cast<uint16_t>(16 - n);
    }
    return static_cast<uint16_t>(value);
}

void TMPEGFrame::WriteBits(int n, uint16_t value)
{
    n = std::min(n, 16);
    for (int i = 0; i < n; ++i) {
        // Guards the body's memory only: a frame coded by the encoder never
        // comes near its end.
        if (WritePos >= static_cast<int32_t>(sizeof(Body)) * 8)
            return;
        if (value & SingleBit[i])
            Body[WritePos >> 3] = static_cast<uint8_t>(Body[WritePos >> 3] | (0x80 >> (WritePos & 7)));
        ++WritePos;
    }
}

void TMPEGFrame::WriteTo(TMPEGStream& stream)
{
    Pack();
    WritePacked(stream);
}

void TMPEGFrame::Pack()
{
    SetHeaderBytes(WrittenHeaderBytes);
    std::memset(Body, 0, sizeof(Body));

    for (int k = 0; k < Subbands; ++k) {
        const uint8_t a0 = Tables.Allocation[0][k];
        const uint8_t a1 = Tables.Allocation[1][k];
        const uint8_t hi = a0 != 0 ? static_cast<uint8_t>(((a0 - 1) & 0x0F) << 4) : 0;
        const uint8_t lo = a1 != 0 ? static_cast<uint8_t>((a1 - 1) & 0x0F) : 0;
        Body[k] = static_cast<uint8_t>(hi | lo);
    }

    // The scale factors and the sample codes, as WriteBits would put them
    // one after another from bit 256 on, gathered 64 bits at a time. What
    // lies beyond the body is dropped, as WriteBits drops it.
    constexpr int32_t BodyBits = static_cast<int32_t>(sizeof(Body)) * 8;
    int32_t pos = 256;
    uint64_t acc = 0; // the last `held` bits, right-aligned
    int held = 0;
    auto flush = [this, &pos, &acc, &held] {
        // Whole bytes of acc into Body, while they lie within it.
        while (held >= 8) {
            held -= 8;
            if (pos < BodyBits)
                Body[pos >> 3] = static_cast<uint8_t>(acc >> held);
            pos += 8;
        }
    };
    auto put = [&acc, &held, &flush](int n, uint16_t value) {
        n = std::min(n, 16);
        acc = (acc << n) | (static_cast<uint64_t>(value) >> (16 - n));
        held += n;
        if (held >= 48)
            flush();
    };

    for (int k = 0; k < Subbands; ++k)
        for (int ch = 0; ch < Channels; ++ch)
            if (Tables.Allocation[ch][k] != 0)
                put(6, static_cast<uint16_t>(Tables.ScaleIndex[ch][k] << 10));

    for (int s = 0; s < Slots; ++s)
        for (int k = 0; k < Subbands; ++k)
            for (int ch = 0; ch < Channels; ++ch) {
                const int nb = Tables.Allocation[ch][k];
                if (nb != 0)
                    put(nb, Tables.SampleCode[ch][s][k]);
            }

    flush();
    if (held > 0 && pos < BodyBits)
        Body[pos >> 3] = static_cast<uint8_t>(acc << (8 - held));
    WritePos = std::min(pos + held, BodyBits);
}

void TMPEGFrame::WritePacked(TMPEGStream& stream)
{
    Header.WriteTo(stream);
    stream.WriteFrame(Body, WrittenBodyLength, Level);
}

void TMPEGFrame::SetPacked(const uint8_t body[WrittenBodyLength], uint16_t level)
{
    SetHeaderBytes(WrittenHeaderBytes);
    std::memcpy(Body, body, WrittenBodyLength);
    std::memset(Body + WrittenBodyLength, 0, sizeof(Body) - WrittenBodyLength);
    Level = level;
}

} // namespace nax
