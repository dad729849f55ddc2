// Builders for the WAVE tests: RIFF files chunk by chunk, so that every
// layout the reader must accept or refuse can be written in a line.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "LittleEndian.h"
#include "TestSupport.h"

namespace wavetest {

// The byte helpers of tests/support, under the names these builders use.
using naxtest::Put16;
using naxtest::Put32;
using naxtest::PutId;
using naxtest::U16;
using naxtest::U32;

// One sub-chunk: identifier, body, and a declared size when it should differ
// from the body's length. A pad byte follows an odd body.
struct Chunk {
    std::string Id;
    std::vector<uint8_t> Body;
    std::optional<uint32_t> DeclaredSize = std::nullopt;
};

// The body of a "fmt " chunk: the 16-byte PCM record, cut to length bytes.
inline std::vector<uint8_t> FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t length = 16)
{
    std::vector<uint8_t> b;
    uint16_t bytes = bits == 16 ? 2 : 1;
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * channels * bytes);
    Put16(b, static_cast<uint16_t>(channels * bytes));
    Put16(b, bits);
    b.resize(length, 0); // longer: an extension size field of 0, and so on
    return b;
}

// The body of an extensible "fmt " chunk (40 bytes): the record with tag
// 0xFFFE, extension size 22, valid bits, channel mask, and the sub-format
// GUID whose first field is subFormat (1 is PCM's, 3 float's).
inline std::vector<uint8_t> ExtensibleBody(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t validBits,
                                           uint32_t subFormat = 1)
{
    std::vector<uint8_t> b;
    const uint16_t bytes = static_cast<uint16_t>((bits + 7) / 8);
    Put16(b, 0xFFFE);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * channels * bytes);
    Put16(b, static_cast<uint16_t>(channels * bytes));
    Put16(b, bits);
    Put16(b, 22);
    Put16(b, validBits);
    Put32(b, channels == 1 ? 0x4 : 0x3);
    Put32(b, subFormat);
    for (uint8_t v : {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71})
        b.push_back(v);
    return b;
}

inline Chunk Fmt(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t tag = 1)
{
    return {"fmt ", FmtBody(tag, channels, rate, bits)};
}

inline Chunk Data(size_t bytes, uint8_t first = 0)
{
    std::vector<uint8_t> b(bytes);
    for (size_t i = 0; i < bytes; ++i)
        b[i] = static_cast<uint8_t>(first + i * 7);
    return {"data", b};
}

// "LIST" or "RIFF" style chunk: a 4-character type, then the body.
inline Chunk Typed(const std::string& id, const std::string& type, std::vector<uint8_t> body = {})
{
    std::vector<uint8_t> b(type.begin(), type.end());
    b.insert(b.end(), body.begin(), body.end());
    return {id, b};
}

inline std::vector<uint8_t> ChunkBytes(const Chunk& c)
{
    std::vector<uint8_t> b;
    PutId(b, c.Id);
    Put32(b, c.DeclaredSize ? *c.DeclaredSize : static_cast<uint32_t>(c.Body.size()));
    b.insert(b.end(), c.Body.begin(), c.Body.end());
    if (c.Body.size() & 1)
        b.push_back(0);
    return b;
}

// A whole RIFF file: "RIFF", its size (the true one unless given), the form
// type, the sub-chunks.
inline std::vector<uint8_t> RiffBytes(const std::vector<Chunk>& chunks, std::optional<uint32_t> riffSize = std::nullopt,
                                      const std::string& form = "WAVE")
{
    std::vector<uint8_t> body;
    PutId(body, form);
    for (const Chunk& c : chunks) {
        std::vector<uint8_t> cb = ChunkBytes(c);
        body.insert(body.end(), cb.begin(), cb.end());
    }
    std::vector<uint8_t> b;
    PutId(b, "RIFF");
    Put32(b, riffSize ? *riffSize : static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// An RF64 file: "RF64" with size 0xFFFFFFFF, the form type, a "ds64" chunk
// with the 64-bit RIFF and data sizes (the true ones unless given; 0 as a
// streaming writer leaves them), then the sub-chunks, the data chunk's size
// field 0xFFFFFFFF unless it declares its own.
inline std::vector<uint8_t> Rf64Bytes(std::vector<Chunk> chunks, std::optional<uint64_t> riffSize = std::nullopt,
                                      std::optional<uint64_t> dataSize = std::nullopt)
{
    uint64_t data = 0;
    for (Chunk& c : chunks)
        if (c.Id == "data") {
            data = c.Body.size();
            if (!c.DeclaredSize)
                c.DeclaredSize = 0xFFFFFFFFu;
        }
    std::vector<uint8_t> ds64;
    std::vector<uint8_t> b = RiffBytes(chunks);
    const uint64_t riff = 4 + 8 + 28 + (b.size() - 12);
    auto put64 = [&ds64](uint64_t v) {
        Put32(ds64, static_cast<uint32_t>(v));
        Put32(ds64, static_cast<uint32_t>(v >> 32));
    };
    put64(riffSize ? *riffSize : riff);
    put64(dataSize ? *dataSize : data);
    put64(0); // sample count
    Put32(ds64, 0); // no table
    chunks.insert(chunks.begin(), Chunk{"ds64", ds64});
    b = RiffBytes(chunks, 0xFFFFFFFFu);
    std::copy_n("RF64", 4, b.begin());
    return b;
}

// Sample bytes that show their order: byte i is a function of i.
inline std::vector<uint8_t> Pattern(size_t bytes, unsigned seed = 1)
{
    std::vector<uint8_t> b(bytes);
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

// The sample bytes sox reads from a WAVE file, in the file's own encoding.
inline std::vector<uint8_t> SoxRaw(const std::string& wave)
{
    std::string out;
    int rc = naxtest::Run("sox " + naxtest::Quote(wave) + " -t raw - 2>/dev/null", &out);
    if (rc != 0)
        return {0xDE, 0xAD}; // never equal to real sample data of the tests
    return std::vector<uint8_t>(out.begin(), out.end());
}

// One soxi field (-c, -r, -b, -s, -e, -t) of a file, as text without the
// line end; empty when soxi fails.
inline std::string Soxi(const std::string& flag, const std::string& wave)
{
    std::string out;
    if (naxtest::Run("soxi " + flag + " " + naxtest::Quote(wave) + " 2>/dev/null", &out) != 0)
        return "";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

} // namespace wavetest
