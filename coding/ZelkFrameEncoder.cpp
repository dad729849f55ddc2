// Layer I quantisation of the sub-band block into CodingTables.
#include "coding/ZelkFrameEncoder.h"

#include <cmath>
#include <cstring>

#include "coding/CodingMessages.h"
#include "filter/ZelkFilter.h"
#include "platform/Exceptions.h"

namespace nax {

// Bits per sample of the fixed allocation, both channels, by sub-band.
const uint8_t FixedAllocation[32] = {12, 11, 10, 7, 7, 6, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2,
                                     2,  2,  2,  2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0};

namespace {

// The largest normalised value short of 1: 1 - 2^-23, as in single precision.
constexpr double LargestBelowOne = 1.0 - 1.0 / 8388608.0;

} // namespace

TZelkFrameEncoder::TZelkFrameEncoder(TMPEGFrame* frame, TZelkFilter* filter, CodingTables& tables,
                                     TSubbandBlock& block)
    : TZelkFrameDecoder(frame, filter, tables, block), Allocator(tables, block)
{
    // A null frame is let through here and refused by Encode; the header set now lets the sampling
    // rate test there pass.
    if (Frame != nullptr)
        Frame->SetHeaderBytes(WrittenHeaderBytes);
}

// Bit counts and scale factors are settled before the codes, because quantising a sub-band needs
// both.
void TZelkFrameEncoder::Encode()
{
    if (Frame == nullptr || Filter == nullptr)
        throw Exception(CodingMessages::EncoderNotReady);
    if (Frame->GetHeader().SamplingFrequency() != 0)
        throw Exception(CodingMessages::EncoderOnly44k);

    if (AllocationMode == emAdaptive) {
        Allocator.Allocate();
    } else {
        // Both channels get the same 111 bits a slot, so a frame packs to 2 * (12 * 111 + 29 * 6)
        // + 256 = 3268 bits.
        for (int ch = 0; ch < Channels; ++ch)
            std::memcpy(Tables.Allocation[ch], FixedAllocation, sizeof(FixedAllocation));
    }

    for (int k = 0; k < Subbands; ++k)
        for (int ch = 0; ch < Channels; ++ch) {
            double peak = 0.0;
            for (int s = 0; s < Slots; ++s) {
                const double a = std::fabs(Block.At(ch, s, k));
                if (a > peak)
                    peak = a;
            }
            int index = 0;
            // Factors shrink as i grows, so the first hit is the smallest factor above the peak:
            // 0.9 gives index 3 (factor 1.0). Silence gives 62; a peak of 2.0 or more finds none
            // and keeps 0.
            for (int i = 62; i >= 0; --i)
                if (ScaleFactorTable[i] > peak) {
                    index = i;
                    break;
                }
            Tables.ScaleIndex[ch][k] = static_cast<uint8_t>(index);
        }

    for (int k = 0; k < Subbands; ++k)
        for (int s = 0; s < Slots; ++s)
            for (int ch = 0; ch < Channels; ++ch) {
                const int nb = Tables.Allocation[ch][k];
                if (nb == 0) {
                    Tables.SampleCode[ch][s][k] = 0;
                    continue;
                }
                double x = Block.At(ch, s, k) / ScaleFactorTable[Tables.ScaleIndex[ch][k]];
                // Reached only at index 0, by samples of 2.0 or more; otherwise the factor exceeds
                // the peak.
                if (x >= 1.0)
                    x = LargestBelowOne;
                else if (x < -1.0)
                    x = -1.0; // samples below -2.0 at scale factor 2.0
                // Takes off half a quantiser step; the decoder adds a whole one, so cutting the
                // code to nb bits acts as rounding.
                const double y = (1.0 - StepSize[nb]) * x - StepSize[nb];
                const int32_t v = static_cast<int32_t>(std::lrint(y * 8388608.0));
                // Flipping the sign bit gives offset binary. For nb 2 and x = 0, y is -0.25 and
                // the word 0x60000000; its top two bits are code 1, which decodes to 0.
                const uint32_t word = (static_cast<uint32_t>(v) << 8) ^ 0x80000000u;
                Tables.SampleCode[ch][s][k] = static_cast<uint16_t>(word >> 16);
            }

    Frame->SetLevel(Filter->PeakLevels());
}

} // namespace nax
