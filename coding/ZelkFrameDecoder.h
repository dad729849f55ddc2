// Layer I requantisation: CodingTables to the sub-band block.
#pragma once

#include <cstdint>

#include "coding/CodingTables.h"
#include "coding/MpegFrame.h"

namespace nax {

class TZelkFilter;

class TZelkFrameDecoder {
public:
    // Tables are indexed by nb 0..16; entries below 2 are unused.
    TZelkFrameDecoder(TMPEGFrame* frame, TZelkFilter* filter, CodingTables& tables, TSubbandBlock& block);
    virtual ~TZelkFrameDecoder() = default;

    virtual bool IsValid() const;
    // Fills the whole SubbandBlock; raises "Decoder error: Invalid Zelk
    // filter or Zelkframe" when not valid.
    void Decode();

    TMPEGFrame* Frame;
    TZelkFilter* Filter;
    CodingTables& Tables;
    TSubbandBlock& Block;
    int32_t HalfRange[17] = {};
    int32_t SignExtend[17] = {};
    double StepSize[17] = {};
    double RequantFactor[17] = {};
    double RequantOffset[17] = {};
    double ScaleFactorTable[64] = {};
};

} // namespace nax
