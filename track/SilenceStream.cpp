#include "track/SilenceStream.h"

namespace nax {

TSilenceStream::TSilenceStream(int32_t frameSize)
{
    // The header names the track's own rate, so that every silent frame is
    // read as one frame of that rate: 48 kHz and 32 kHz tracks would else be
    // read out of step after their first silence entry.
    // Any size but those of 48 kHz and 32 kHz frames is a 44.1 kHz frame.
    const TFrameRate& rate = FrameRateOfSize(frameSize);
    RateByte = ThirdHeaderByte(rate.Field);
    PatternLength = rate.FrameSize / 4;
    Position = 0;
}

int32_t TSilenceStream::Read(void* buffer, int32_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < count; ++i) {
        if (Position == 0 || Position == 1)
            out[i] = HeaderSyncByte;
        else if (Position == 2)
            out[i] = RateByte;
        else
            out[i] = 0x00;
        Position = (Position + 1) % PatternLength;
    }
    return count < 0 ? 0 : count;
}

} // namespace nax
