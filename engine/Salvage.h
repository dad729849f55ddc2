// Decoding past damage. In a salvage run every frame that a clean decode
// could not use (a header that is not valid, of another rate or in another
// stereo mode, an allocation the frame reader refuses, and every frame its
// fragment cannot give) is replaced by the
// decoder's own silent frame, the bytes the track's silence source makes,
// and decoded through the normal path, so that the synthesis history runs
// on as for digital silence and the output keeps the track's length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileStream.h"

namespace nax {

class TMPEGStream;

// Frames first..last (numbers from 1), both included.
struct TFrameRange {
    int32_t First = 0;
    int32_t Last = 0;
    bool operator==(const TFrameRange&) const = default;
};

// The frames a run concealed, as ranges in increasing order.
class TConcealedFrames {
public:
    void Clear()
    {
        List.clear();
        Total = 0;
    }
    // frame: larger than every frame added before.
    void Add(int32_t frame);
    const std::vector<TFrameRange>& Ranges() const { return List; }
    int32_t Count() const { return Total; }
    // "301-303, 310" (a single frame as its number).
    std::string Text() const;

private:
    std::vector<TFrameRange> List;
    int32_t Total = 0;
};

// Reads a track frame by frame for a salvage run: always the track's frame
// size, whatever a header says, so a damaged header cannot bring the frames
// out of step.
class TSalvageReader {
public:
    explicit TSalvageReader(int32_t frameSize);
    // Reads frame index (from 0) of the track into bytes (FrameSize bytes):
    // the frame as stored, or the silent frame in its place. True when the
    // silent frame stands in.
    bool Read(TMPEGStream& track, int64_t index, uint8_t* bytes);
    const int32_t FrameSize;

private:
    std::vector<uint8_t> Silent;
};

// Delivers a buffer's bytes in order, as a frame reads them.
class TBytesStream : public TStream {
public:
    TBytesStream(const uint8_t* bytes, int32_t size) : Bytes(bytes), Size(size) {}
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void*, int32_t) override { return 0; }

private:
    const uint8_t* Bytes;
    int32_t Size;
    int32_t Position = 0;
};

} // namespace nax
