#include "track/SilenceStream.h"

namespace nax {

TSilenceStream::TSilenceStream(int32_t frameSize)
{
    // The header names the track's own rate, so that every silent frame is
    // read as one frame of that rate: 48 kHz and 32 kHz tracks would else be
    // read out of step after their first silence entry.
    switch (frameSize) {
    case 384:
        RateByte = 0xC4;
        break;
    case 576:
        RateByte = 0xC8;
        break;
    default:
        frameSize = 420;
        RateByte = 0xC0;
        break;
    }
    PatternLength = frameSize / 4;
    Position = 0;
}

int32_t TSilenceStream::Read(void* buffer, int32_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < count; ++i) {
        if (Position == 0 || Position == 1)
            out[i] = 0xFF;
        else if (Position == 2)
            out[i] = RateByte;
        else
            out[i] = 0x00;
        Position = (Position + 1) % PatternLength;
    }
    return count < 0 ? 0 : count;
}

} // namespace nax
