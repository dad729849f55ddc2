// Layer I requantisation of one frame into the sub-band block.
#include "coding/ZelkFrameDecoder.h"

#include <cmath>

#include "filter/ZelkFilter.h"
#include "platform/Exceptions.h"

namespace nax {

TZelkFrameDecoder::TZelkFrameDecoder(TMPEGFrame* frame, TZelkFilter* filter, CodingTables& tables,
                                     TSubbandBlock& block)
    : Frame(frame), Filter(filter), Tables(tables), Block(block)
{
    // nb 16 is filled as well, so that no value a four-bit code can stand
    // for points outside the tables.
    for (int nb = 2; nb <= 16; ++nb) {
        HalfRange[nb] = int32_t{1} << (nb - 1);
        SignExtend[nb] = static_cast<int32_t>(~((uint32_t{1} << nb) - 1));
        StepSize[nb] = std::ldexp(1.0, -nb);
        const double range = std::ldexp(1.0, nb);
        RequantFactor[nb] = range / (range - 1.0);
        RequantOffset[nb] = 2.0 * StepSize[nb];
    }
    const long double ln2 = std::log(2.0L);
    for (int i = 0; i < 64; ++i)
        ScaleFactorTable[i] = static_cast<double>(std::exp(ln2 * (1.0L - static_cast<long double>(i) / 3.0L)));
}

bool TZelkFrameDecoder::IsValid() const
{
    return Frame != nullptr && Filter != nullptr && Frame->IsValid() && Filter->CoefficientsLoaded();
}

void TZelkFrameDecoder::Decode()
{
    if (!IsValid())
        throw Exception("Decoder error: Invalid Zelk filter or Zelkframe");

    for (int k = 0; k < Subbands; ++k)
        for (int s = 0; s < Slots; ++s)
            for (int ch = 0; ch < Channels; ++ch) {
                const int nb = Tables.Allocation[ch][k];
                if (nb == 0) {
                    Block.At(ch, s, k) = 0.0;
                    continue;
                }
                const int32_t half = HalfRange[nb];
                int32_t v = static_cast<int32_t>(Tables.SampleCode[ch][s][k]) ^ half;
                if (v & half)
                    v |= SignExtend[nb];
                const long double x = static_cast<long double>(v) / half;
                const long double out = (x + RequantOffset[nb]) * RequantFactor[nb] *
                                        ScaleFactorTable[Tables.ScaleIndex[ch][k]];
                Block.At(ch, s, k) = static_cast<double>(out);
            }
}

} // namespace nax
