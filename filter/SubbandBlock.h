// The sub-band samples of one frame and the shape of a frame they follow:
// 2 channels of 12 slots of 32 sub-bands (384 samples each). The filter
// banks and the frame coder both work on this block; one instance belongs to
// one converter (or test) and is shared by reference, so that several
// converters can run side by side.
#pragma once

#include <array>
#include <cstddef>

namespace nax {

constexpr int Channels = 2;
constexpr int Subbands = 32;
constexpr int Slots = 12;

// Channel h, slot s, sub-band b at 384*h + 32*s + b; full scale 1.0.
struct TSubbandBlock {
    std::array<double, 768> Samples{};
    double& operator[](int i) { return Samples[static_cast<std::size_t>(i)]; }
    double operator[](int i) const { return Samples[static_cast<std::size_t>(i)]; }
    double& At(int channel, int slot, int subband) { return Samples[static_cast<std::size_t>(384 * channel + 32 * slot + subband)]; }
    double At(int channel, int slot, int subband) const { return Samples[static_cast<std::size_t>(384 * channel + 32 * slot + subband)]; }
};

} // namespace nax
