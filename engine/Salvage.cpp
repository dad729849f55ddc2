#include "engine/Salvage.h"

#include <algorithm>
#include <cstring>

#include "coding/MpegFrame.h"
#include "filter/SubbandBlock.h"
#include "track/MpegStream.h"
#include "track/SilenceStream.h"

namespace nax {

void TConcealedFrames::Add(int32_t frame)
{
    if (!List.empty() && List.back().Last + 1 == frame)
        List.back().Last = frame;
    else
        List.push_back({frame, frame});
    ++Total;
}

std::string TConcealedFrames::Text() const
{
    std::string text;
    for (const TFrameRange& r : List) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(r.First);
        if (r.Last != r.First) {
            text += '-';
            text += std::to_string(r.Last);
        }
    }
    return text;
}

TSalvageReader::TSalvageReader(int32_t frameSize) : FrameSize(frameSize), Silent(static_cast<size_t>(frameSize))
{
    TSilenceStream silence(frameSize);
    silence.Read(Silent.data(), frameSize);
}

bool TSalvageReader::Read(TMPEGStream& track, int64_t index, uint8_t* bytes)
{
    const int32_t got = track.Read(bytes, FrameSize);
    // What the frame reader takes and decodes as it stands: a valid header
    // in the stereo mode, of the track's own rate.
    TZelkHeader header;
    header.FixedSize = true;
    if (got == FrameSize)
        header.SetBytes(bytes);
    bool usable = got == FrameSize && !track.FrameDamaged(index) && header.IsValid() && header.Mode() == 0 &&
                  header.FrameSize() == FrameSize;
    // An allocation of the code no frame may carry: the frame reader takes
    // the whole frame as silent, and so it is counted.
    for (int32_t k = 0; usable && k < Subbands; ++k)
        usable = (bytes[FrameHeaderBytes + k] >> 4) != 15 && (bytes[FrameHeaderBytes + k] & 0x0F) != 15;
    if (usable)
        return false;
    std::memcpy(bytes, Silent.data(), static_cast<size_t>(FrameSize));
    return true;
}

int32_t TBytesStream::Read(void* buffer, int32_t count)
{
    const int32_t n = std::clamp(Size - Position, 0, std::max(count, 0));
    if (n > 0)
        std::memcpy(buffer, Bytes + Position, static_cast<size_t>(n));
    Position += n;
    return n;
}

} // namespace nax
