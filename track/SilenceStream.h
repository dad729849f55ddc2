// The bytes of silent frames for the silence entries of a track: a header
// of the track's own rate followed by zeros, repeated every quarter frame.
#pragma once

#include <cstdint>

#include "track/FrameFormat.h"

namespace nax {

class TSilenceStream {
public:
    // frameSize 420 (44.1 kHz), 384 (48 kHz) or 576 (32 kHz).
    explicit TSilenceStream(int32_t frameSize = 420);
    void Reset() { Position = 0; }
    int32_t Read(void* buffer, int32_t count);

    int32_t PatternLength = WrittenFrameSize / 4;
    int32_t Position = 0;
    uint8_t RateByte = ThirdHeaderByte(sf44100); // third header byte
};

} // namespace nax
