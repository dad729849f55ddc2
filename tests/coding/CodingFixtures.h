// Small helpers for the coding tests: an in-memory stream, random frame
// tables and the bit counts of an unpacked frame.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "coding/CodingTables.h"
#include "platform/FileStream.h"

namespace codingtest {

// A stream over bytes in memory. Reads deliver at most MaxChunk bytes each.
class MemoryStream : public nax::TStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : Data(std::move(bytes)) {}

    int32_t Read(void* buffer, int32_t count) override
    {
        ++Reads;
        size_t n = std::min<size_t>({static_cast<size_t>(std::max(count, 0)), Data.size() - Pos, MaxChunk});
        if (n > 0)
            std::memcpy(buffer, Data.data() + Pos, n);
        Pos += n;
        return static_cast<int32_t>(n);
    }
    int32_t Write(const void* buffer, int32_t count) override
    {
        auto p = static_cast<const uint8_t*>(buffer);
        Data.insert(Data.end(), p, p + count);
        return count;
    }
    void Append(const std::vector<uint8_t>& bytes) { Data.insert(Data.end(), bytes.begin(), bytes.end()); }

    std::vector<uint8_t> Data;
    size_t Pos = 0;
    size_t MaxChunk = SIZE_MAX;
    int Reads = 0;
};

// A frame as stored: the header bytes, then body bytes of one value.
inline std::vector<uint8_t> FrameBytes(std::vector<uint8_t> header, int bodyLength, uint8_t fill = 0)
{
    header.resize(4 + static_cast<size_t>(bodyLength), fill);
    return header;
}

// Allocation, scale factor and sample bits of one channel.
inline int ChannelBits(const nax::CodingTables& t, int ch)
{
    int bits = 0;
    for (int k = 0; k < nax::Subbands; ++k)
        if (t.Allocation[ch][k] != 0)
            bits += 12 * t.Allocation[ch][k] + 6;
    return bits;
}

// Random tables that fit a 416-byte body, with codes left-aligned as the
// encoder leaves them.
inline void RandomTables(nax::CodingTables& t, std::mt19937& rng)
{
    std::uniform_int_distribution<int> code(0, 14);
    std::uniform_int_distribution<int> scale(0, 62);
    std::uniform_int_distribution<int> word(0, 0xFFFF);
    // Every code 0..14 is equally likely; a place visited when the body is
    // nearly full keeps what still fits.
    int order[64];
    for (int i = 0; i < 64; ++i)
        order[i] = i;
    std::shuffle(order, order + 64, rng);
    int room = 416 * 8 - 256;
    for (int i : order) {
        int a = code(rng);
        int cost = a == 0 ? 0 : 12 * (a + 1) + 6;
        if (cost > room)
            a = 0, cost = 0;
        room -= cost;
        t.Allocation[i / 32][i % 32] = static_cast<uint8_t>(a == 0 ? 0 : a + 1);
    }
    for (int ch = 0; ch < nax::Channels; ++ch)
        for (int k = 0; k < nax::Subbands; ++k) {
            const int nb = t.Allocation[ch][k];
            t.ScaleIndex[ch][k] = static_cast<uint8_t>(scale(rng));
            for (int s = 0; s < nax::Slots; ++s)
                t.SampleCode[ch][s][k] =
                    nb == 0 ? 0 : static_cast<uint16_t>(word(rng) & (0xFFFF << (16 - nb)));
        }
}

} // namespace codingtest
