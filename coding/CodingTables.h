// The frame in unpacked form and the sub-band samples of one frame. One
// instance of each belongs to one converter (or test) and is shared by
// reference among its frame, decoder, encoder, allocator and filter, so that
// several converters can run side by side.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nax {

constexpr int Channels = 2;
constexpr int Subbands = 32;
constexpr int Slots = 12;
constexpr int SamplesPerFrame = 384; // per channel

struct CodingTables {
    // nb, the bits per sample: 0 or 2..15 (16 never comes out of a valid frame).
    uint8_t Allocation[Channels][Subbands] = {};
    // 0..63; 63 where nb is 0 after reading.
    uint8_t ScaleIndex[Channels][Subbands] = {};
    // Right-aligned after reading, left-aligned as the encoder leaves them.
    uint16_t SampleCode[Channels][Slots][Subbands] = {};
};

// Channel h, slot s, sub-band b at 384*h + 32*s + b; full scale 1.0.
struct TSubbandBlock {
    std::array<double, 768> Samples{};
    double& operator[](int i) { return Samples[static_cast<std::size_t>(i)]; }
    double operator[](int i) const { return Samples[static_cast<std::size_t>(i)]; }
    double& At(int channel, int slot, int subband) { return Samples[static_cast<std::size_t>(384 * channel + 32 * slot + subband)]; }
    double At(int channel, int slot, int subband) const { return Samples[static_cast<std::size_t>(384 * channel + 32 * slot + subband)]; }
};

} // namespace nax
