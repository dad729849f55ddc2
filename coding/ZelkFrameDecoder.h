// Layer I requantisation: CodingTables to the sub-band block.
#pragma once

#include <cstdint>
#include <vector>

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

    // The value of one code in extended precision, rounded once to double:
    // what Decode stores for it, whichever way Decode gets there.
    double Requantise(int nb, uint16_t code, int scaleIndex) const;

    // Pointers, not references: a coder may be made without a frame or a
    // filter (the tests do so on purpose), and then IsValid is false and
    // Decode and Encode raise DecoderNotReady / EncoderNotReady. The
    // converter always gives both.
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

    // Sample values looked up rather than computed, for nb up to
    // TabulatedBits. A scale factor i is 2^-(i div 3) times the scale factor
    // i mod 3, exactly, for every i where ScaleSplits[i] holds; a power of
    // two commutes with every rounding of the requantisation at these
    // magnitudes, so the value of a code at scale factor i is its value at
    // i mod 3 times ScalePower[i div 3]. Requantised holds, from
    // TabulatedStart[nb], the value of every code at scale factors 0, 1 and
    // 2 in turn (2^nb codes each).
    static constexpr int TabulatedBits = 10;
    std::vector<double> Requantised;
    int32_t TabulatedStart[TabulatedBits + 1] = {};
    double ScalePower[22] = {};
    bool ScaleSplits[64] = {};

private:
    // One sub-band of one channel, every slot, by the arithmetic itself.
    void DecodeComputed(int ch, int k, int nb);
};

} // namespace nax
