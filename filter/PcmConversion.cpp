// Between PCMSamples (384 stereo pairs at 44100 Hz, 32-bit) and one frame of
// WAVE sample data in 8 or 16 bits, mono or stereo, 44100, 22050 or
// 11025 Hz, through the staging buffers.
#include <bit>
#include <cstring>

#include "filter/ZelkFilter.h"
#include "wave/RiffStream.h"
#include "wave/WaveMessages.h"
#include "platform/Exceptions.h"

namespace nax {

namespace {

const char* const UnsupportedWaveType = WaveMessages::UnsupportedType;

// The staging buffer holds the words as they stand in the file, little-endian;
// the same swap (none on a little-endian host) goes either way.
int16_t LittleEndian16(int16_t v)
{
    if constexpr (std::endian::native == std::endian::big) {
        const uint16_t u = static_cast<uint16_t>(v);
        return static_cast<int16_t>(static_cast<uint16_t>((u >> 8) | (u << 8)));
    }
    return v;
}

uint8_t ToWave8(int32_t v)
{
    return static_cast<uint8_t>((v >> 8) + 128);
}

int32_t MonoMix(int32_t left, int32_t right)
{
    return (left + right) / 2;
}

} // namespace

int32_t TZelkFilter::FillWaveBuffer(int32_t channels, int32_t bits)
{
    const bool stereo = channels == 2;
    const int32_t values = stereo ? 768 : 384;
    if (bits == 16) {
        if (stereo) {
            for (int i = 0; i < 768; ++i)
                WaveBuffer16[i] = LittleEndian16(static_cast<int16_t>(PCMSamples[i]));
        } else {
            for (int n = 0; n < 384; ++n)
                WaveBuffer16[n] = LittleEndian16(static_cast<int16_t>(MonoMix(PCMSamples[2 * n], PCMSamples[2 * n + 1])));
        }
        return 2 * values;
    }
    if (stereo) {
        for (int i = 0; i < 768; ++i)
            WaveBuffer8[i] = ToWave8(PCMSamples[i]);
    } else {
        for (int n = 0; n < 384; ++n)
            WaveBuffer8[n] = ToWave8(MonoMix(PCMSamples[2 * n], PCMSamples[2 * n + 1]));
    }
    return values;
}

void TZelkFilter::CheckWaveFormat(int32_t channels, int32_t bits)
{
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16))
        throw EStreamError(UnsupportedWaveType);
}

void TZelkFilter::TakeWaveBuffer(int32_t rate, int32_t channels, int32_t bits, int32_t delivered)
{
    const int32_t count = WaveFrameBytes(rate, channels, bits);
    if (delivered < 0)
        delivered = 0;
    // A read that comes up short (a file of less than one whole frame) is
    // padded with silence, never with what an earlier frame left here.
    if (delivered < count) {
        if (bits == 16)
            std::memset(reinterpret_cast<uint8_t*>(WaveBuffer16) + delivered, 0, static_cast<size_t>(count - delivered));
        else
            std::memset(WaveBuffer8 + delivered, 128, static_cast<size_t>(count - delivered));
    }

    int32_t factor;
    int32_t gain;
    if (rate == 44100) {
        factor = 1;
        gain = 4;
        Upsample2 = false;
        Upsample4 = false;
    } else if (rate == 22050) {
        factor = 2;
        gain = 8;
        Upsample2 = true;
        Upsample4 = false;
    } else if (rate == 11025) {
        factor = 4;
        gain = 16;
        Upsample2 = false;
        Upsample4 = true;
    } else {
        throw EStreamError(UnsupportedWaveType);
    }

    const bool stereo = channels == 2;
    const int frames = 384 / factor;
    for (int n = 0; n < frames; ++n) {
        int32_t left;
        int32_t right;
        if (bits == 16) {
            left = LittleEndian16(WaveBuffer16[stereo ? 2 * n : n]) * gain;
            right = stereo ? LittleEndian16(WaveBuffer16[2 * n + 1]) * gain : left;
        } else {
            left = (static_cast<int32_t>(WaveBuffer8[stereo ? 2 * n : n]) - 128) * 256 * gain;
            right = stereo ? (static_cast<int32_t>(WaveBuffer8[2 * n + 1]) - 128) * 256 * gain : left;
        }
        int32_t* pair = PCMSamples + 2 * factor * n;
        pair[0] = left;
        pair[1] = right;
        for (int z = 1; z < factor; ++z) {
            pair[2 * z] = 0;
            pair[2 * z + 1] = 0;
        }
    }
}

} // namespace nax
