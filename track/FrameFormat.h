// The facts of a coded frame that the track streams, the frame coder and the
// front ends share: its header bytes, its size at each sampling rate, the
// rate code of a track description and the samples it carries. The frame
// header class (coding/MpegFrame.h) reads its fields with these.
#pragma once

#include <cstdint>

namespace nax {

// Samples per channel of one frame.
constexpr int32_t FrameSamples = 384;
// Bytes of a frame header.
constexpr int32_t FrameHeaderBytes = 4;

// The header every frame written carries: bit-rate index 12, 44.1 kHz,
// stereo, no CRC.
constexpr uint8_t WrittenHeaderBytes[4] = {0xFF, 0xFF, 0xC0, 0x00};
// The header a header object holds before anything is read into it:
// bit-rate index 12, 48 kHz.
constexpr uint8_t NewHeaderBytes[4] = {0xFF, 0xFF, 0xC4, 0x00};

// Header validity: the sync bits of the first two bytes all set, and in the
// third byte the two high bits of the bit-rate index (indexes 12..15).
constexpr uint8_t HeaderSyncByte = 0xFF;
constexpr uint8_t HeaderRateIndexMask = 0xC0;

// The sampling-frequency field of a header: bits 3..2 of its third byte.
constexpr int sf44100 = 0;
constexpr int sf48000 = 1;
constexpr int sf32000 = 2;
constexpr int sfReserved = 3;

constexpr int SamplingFrequencyField(uint8_t thirdByte) { return (thirdByte >> 2) & 0x03; }
constexpr bool PaddingBit(uint8_t thirdByte) { return (thirdByte & 0x02) != 0; }
// The third header byte of a frame of the given field, as frames are written.
constexpr uint8_t ThirdHeaderByte(int field) { return static_cast<uint8_t>(HeaderRateIndexMask | field << 2); }

// Bytes of a frame (header included) by its sampling-frequency field: the
// sizes of layer I at 384 kbit/s in 4-byte slots. A 44.1 kHz frame has 105
// slots when it is padded (or its size is fixed), else 104; the reserved
// field gives no frame.
constexpr int32_t FrameSizeOfField(int field, bool padded)
{
    switch (field) {
    case sf44100: return (padded ? 105 : 104) * 4;
    case sf48000: return 96 * 4;
    case sf32000: return 144 * 4;
    default: return 0;
    }
}

// Each frame written: 420 bytes, 416 of them after the header.
constexpr int32_t WrittenFrameSize = FrameSizeOfField(sf44100, true);
constexpr int32_t WrittenBodyLength = WrittenFrameSize - FrameHeaderBytes;

// One sampling rate of a track: its sampling-frequency field, its rate
// code in a track description, its rate in Hz, its frame size and its name.
struct TFrameRate {
    int Field;
    uint8_t RateCode;
    int32_t SampleRate;
    int32_t FrameSize;
    const char* Name;
};

constexpr TFrameRate FrameRate48000 = {sf48000, 0, 48000, FrameSizeOfField(sf48000, true), "48 kHz"};
constexpr TFrameRate FrameRate44100 = {sf44100, 1, 44100, FrameSizeOfField(sf44100, true), "44.1 kHz"};
constexpr TFrameRate FrameRate32000 = {sf32000, 2, 32000, FrameSizeOfField(sf32000, true), "32 kHz"};

// The rate of a track description's rate code; any code but 0 and 2 is
// 44.1 kHz.
constexpr const TFrameRate& FrameRateOfCode(int rateCode)
{
    return rateCode == FrameRate32000.RateCode ? FrameRate32000
           : rateCode == FrameRate48000.RateCode ? FrameRate48000
                                                  : FrameRate44100;
}

// The rate whose frames have the given size; any size but 384 and 576 is
// 44.1 kHz.
constexpr const TFrameRate& FrameRateOfSize(int32_t frameSize)
{
    return frameSize == FrameRate48000.FrameSize ? FrameRate48000
           : frameSize == FrameRate32000.FrameSize ? FrameRate32000
                                                    : FrameRate44100;
}

} // namespace nax
