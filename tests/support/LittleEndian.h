// Little-endian numbers in byte buffers, as the RIFF, fragment, level and
// coefficient files store them. Reading past the end of a buffer throws
// std::out_of_range, so a short file fails the test that reads it instead
// of yielding a number. Header-only and free of the test framework, so the
// fuzz targets use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace naxtest {

inline void NeedBytes(const std::vector<uint8_t>& b, size_t at, size_t n)
{
    if (at > b.size() || b.size() - at < n)
        throw std::out_of_range("reading " + std::to_string(n) + " bytes at " + std::to_string(at) + " of a buffer of " +
                                std::to_string(b.size()));
}

inline uint16_t U16(const std::vector<uint8_t>& b, size_t at)
{
    NeedBytes(b, at, 2);
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

inline int16_t S16(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<int16_t>(U16(b, at));
}

inline uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    NeedBytes(b, at, 4);
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

inline int32_t S32(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<int32_t>(U32(b, at));
}

// Appending.
inline void Put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A four-character code such as "RIFF" or "fmt ".
inline void PutId(std::vector<uint8_t>& b, const std::string& id)
{
    b.insert(b.end(), id.begin(), id.end());
}

// Overwriting in place.
inline void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    NeedBytes(b, at, 4);
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace naxtest
