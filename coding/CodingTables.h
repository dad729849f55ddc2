// The frame in unpacked form. One instance belongs to one converter (or
// test) and is shared by reference among its frame, decoder, encoder and
// allocator, so that several converters can run side by side. The sub-band
// block and the frame's shape constants come from filter/SubbandBlock.h.
#pragma once

#include <cstdint>

#include "filter/SubbandBlock.h"

namespace nax {

struct CodingTables {
    // nb, the bits per sample: 0 or 2..15 (16 never comes out of a valid frame).
    uint8_t Allocation[Channels][Subbands] = {};
    // 0..63; 63 where nb is 0 after reading.
    uint8_t ScaleIndex[Channels][Subbands] = {};
    // Right-aligned after reading, left-aligned as the encoder leaves them.
    uint16_t SampleCode[Channels][Slots][Subbands] = {};
};

} // namespace nax
