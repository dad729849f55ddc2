// Layer I requantisation of one frame into the sub-band block.
#include "coding/ZelkFrameDecoder.h"

#include <cmath>

#include "coding/CodingMessages.h"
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

    for (int j = 0; j < 22; ++j)
        ScalePower[j] = std::ldexp(1.0, -j);
    for (int i = 0; i < 64; ++i)
        ScaleSplits[i] = ScaleFactorTable[i] == ScaleFactorTable[i % 3] * ScalePower[i / 3];

    int32_t size = 0;
    for (int nb = 2; nb <= TabulatedBits; ++nb) {
        TabulatedStart[nb] = size;
        size += 3 << nb;
    }
    Requantised.resize(static_cast<size_t>(size));
    for (int nb = 2; nb <= TabulatedBits; ++nb)
        for (int r = 0; r < 3; ++r)
            for (int q = 0; q < (1 << nb); ++q)
                Requantised[static_cast<size_t>(TabulatedStart[nb] + (r << nb) + q)] =
                    Requantise(nb, static_cast<uint16_t>(q), r);
}

bool TZelkFrameDecoder::IsValid() const
{
    return Frame != nullptr && Filter != nullptr && Frame->IsValid() && Filter->CoefficientsLoaded();
}

double TZelkFrameDecoder::Requantise(int nb, uint16_t code, int scaleIndex) const
{
    const int32_t half = HalfRange[nb];
    int32_t v = static_cast<int32_t>(code) ^ half;
    if (v & half)
        v |= SignExtend[nb];
    const long double x = static_cast<long double>(v) / half;
    const long double out = (x + RequantOffset[nb]) * RequantFactor[nb] * ScaleFactorTable[scaleIndex];
    return static_cast<double>(out);
}

void TZelkFrameDecoder::DecodeComputed(int ch, int k, int nb)
{
    const int scaleIndex = Tables.ScaleIndex[ch][k];
    const int32_t half = HalfRange[nb];
    const int32_t extend = SignExtend[nb];
    // v / half is exact, and so is v times 2^-(nb-1).
    const long double inverseHalf = 1.0L / half;
    const long double offset = RequantOffset[nb];
    const long double factor = RequantFactor[nb];
    const long double scale = ScaleFactorTable[scaleIndex];
    for (int s = 0; s < Slots; ++s) {
        int32_t v = static_cast<int32_t>(Tables.SampleCode[ch][s][k]) ^ half;
        if (v & half)
            v |= extend;
        const long double x = static_cast<long double>(v) * inverseHalf;
        Block.At(ch, s, k) = static_cast<double>((x + offset) * factor * scale);
    }
}

void TZelkFrameDecoder::Decode()
{
    if (!IsValid())
        throw Exception(CodingMessages::DecoderNotReady);

    // Every sample is stored once and depends on nothing but its own code and
    // its sub-band's nb and scale factor, so each sub-band of each channel is
    // done in one go.
    for (int ch = 0; ch < Channels; ++ch) {
        const uint16_t(&codes)[Slots][Subbands] = Tables.SampleCode[ch];
        double* out = Block.Samples.data() + 384 * ch;
        for (int k = 0; k < Subbands; ++k) {
            const int nb = Tables.Allocation[ch][k];
            if (nb == 0) {
                for (int s = 0; s < Slots; ++s)
                    out[32 * s + k] = 0.0;
                continue;
            }
            const int scaleIndex = Tables.ScaleIndex[ch][k];
            if (nb < 2 || nb > 16 || scaleIndex >= 64) {
                // No frame reader gives these and no table holds them: the
                // sub-band is silent rather than read from past a table.
                for (int s = 0; s < Slots; ++s)
                    out[32 * s + k] = 0.0;
                continue;
            }
            if (nb > TabulatedBits || !ScaleSplits[scaleIndex]) {
                DecodeComputed(ch, k, nb);
                continue;
            }
            uint32_t all = 0;
            for (int s = 0; s < Slots; ++s)
                all |= codes[s][k];
            if ((all >> nb) != 0) {
                // Bits above the code's own (codes left-aligned, as the
                // encoder leaves them): not in the table.
                DecodeComputed(ch, k, nb);
                continue;
            }
            const double* values = Requantised.data() + TabulatedStart[nb] + ((scaleIndex % 3) << nb);
            const double power = ScalePower[scaleIndex / 3];
            for (int s = 0; s < Slots; ++s)
                out[32 * s + k] = values[codes[s][k]] * power;
        }
    }
}

} // namespace nax
