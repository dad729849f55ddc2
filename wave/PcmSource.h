// What an encode run reads: the sample data of one input in a format the
// PCM reader takes (1 or 2 channels, 8 or 16 bits, 44100, 22050 or 11025 Hz),
// delivered in whole-frame pieces. A WAVE file read as it stands is one; a
// front end may give the run a source that converts another file while it
// is read.
#pragma once

#include <cstdint>

namespace nax {

class TPCMSource {
public:
    virtual ~TPCMSource() = default;

    // Each answers 0 while the source is not open.
    virtual uint64_t DataSize() const = 0; // sample bytes in the format below
    virtual int32_t Channels() const = 0;
    virtual int32_t SampleRate() const = 0;
    virtual int32_t BitsPerSample() const = 0;
    // Whole frames of 384 samples at 44.1 kHz the data makes.
    virtual int32_t FrameCount() const = 0;
    virtual bool IsOpen() const = 0;
    // Reads count bytes of sample data (little-endian, interleaved); answers
    // the bytes delivered, fewer at the end.
    virtual int32_t Read(void* buffer, int32_t count) = 0;

protected:
    TPCMSource() = default;
    TPCMSource(const TPCMSource&) = default;
    TPCMSource& operator=(const TPCMSource&) = default;
};

} // namespace nax
