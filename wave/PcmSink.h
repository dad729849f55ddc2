// What a decode run writes: the sample data of one output, handed over in
// the layout of a WAVE data chunk (interleaved, left first; 16-bit samples
// signed little-endian, 8-bit samples unsigned with 128 as silence). A WAVE
// file being written is one; a front end may give the run a sink that
// stores the same samples in another file format.
#pragma once

#include <cstdint>

namespace nax {

class TPCMSink {
public:
    virtual ~TPCMSink() = default;

    // The format the samples are handed over in.
    virtual int32_t Channels() const = 0;
    virtual int32_t BitsPerSample() const = 0;
    // Before the first sample: the output will hold this many bytes of
    // sample data when the run is complete. A sink that needs to know (a
    // WAVE stream whose sizes go out in its header) takes note of it.
    virtual void DeclareDataSize(uint64_t /*bytes*/) {}
    // Takes all count bytes (whole sample instants) or raises a stream error.
    virtual void Write(const void* buffer, int32_t count) = 0;
    // Finishes the output now and raises a stream error when any of it did
    // not reach the disk; the destructor then has nothing left to do. A sink
    // destroyed without it finishes what it can and never throws.
    virtual void Complete() = 0;

protected:
    TPCMSink() = default;
    TPCMSink(const TPCMSink&) = default;
    TPCMSink& operator=(const TPCMSink&) = default;
};

} // namespace nax
