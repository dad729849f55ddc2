// Layer I quantisation: the sub-band block to CodingTables and the level word.
#pragma once

#include <cstdint>

#include "coding/Allocator.h"
#include "coding/ZelkFrameDecoder.h"

namespace nax {

enum TEncoderMode : uint8_t { emFixed = 0, emAdaptive = 1 };

extern const uint8_t FixedAllocation[32];

class TZelkFrameEncoder : public TZelkFrameDecoder {
public:
    // Also puts FF FF C0 00 into the frame's header.
    TZelkFrameEncoder(TMPEGFrame* frame, TZelkFilter* filter, CodingTables& tables, TSubbandBlock& block);

    // Codes the current SubbandBlock into CodingTables and sets the frame's
    // Level from the filter's PeakLevels.
    void Encode();

    TAllocator Allocator;
    TEncoderMode AllocationMode = emFixed;
};

} // namespace nax
