/*
 * Decodes a track one frame at a time into the filter's sample buffer. Open must succeed first; it
 * positions the stream and primes the filter's history. Step then reads a frame, checks it and
 * runs decoder and filter over it, while NextFrame adds the rule that the first damaged frame ends
 * the track. Decoder and filter work on one shared Block, and Pcm and PcmBytes give the frame of
 * the latest step.
 */
#include "engine/TrackDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/Exceptions.h"
#include "track/FrameFormat.h"
#include "track/MpegStream.h"

namespace nax {

namespace {

// Frames decoded before the first one wanted: the synthesis history spans
// 16 slots, less than two frames.
constexpr int32_t WarmUpFrames = 2;

} // namespace

// Frame, Filter and Decoder take references to members declared before them, so the order in the
// class must stay.
TTrackDecoder::TTrackDecoder(std::vector<std::string> coefficientFiles)
    : Frame(Tables, UI), Filter(UI, Block, std::move(coefficientFiles)), Decoder(&Frame, &Filter, Tables, Block)
{
    Filter.SetFilterType(ftSynthesis);
}

// Defined here because the header only declares TMPEGStream, and deleting it needs the full type.
TTrackDecoder::~TTrackDecoder() = default;

void TTrackDecoder::Close()
{
    Track.reset();
    Stopped = false;
    Frames = 0;
    Next = 0;
}

bool TTrackDecoder::Open(const std::string& path, int32_t first)
{
    Close();
    ErrorText.clear();
    if (!Filter.CoefficientsLoaded()) {
        ErrorText = UI.LastMessage.empty() ? "Cannot read file: NAXFIR.COF" : UI.LastMessage;
        return false;
    }
    try {
        Track = std::make_unique<TMPEGStream>(path, fmOpenRead, UI);
    } catch (const Exception& e) {
        ErrorText = UI.LastMessage.empty() ? e.Message : UI.LastMessage;
        Track.reset();
        return false;
    }
    Frames = Track->FrameCount();
    Rate = FrameRateOfSize(Track->GetFrameSize()).SampleRate;
    Filter.ResetHistory();
    first = std::clamp<int32_t>(first, 0, Frames);
    // For first = 100, frames 0-97 are skipped and 98 and 99 decoded; for first = 1, only frame 0
    // is decoded.
    const int32_t warm = std::max<int32_t>(0, first - WarmUpFrames);
    // Skipped frames only move the stream on.
    std::vector<uint8_t> skip(static_cast<size_t>(Track->GetFrameSize()));
    for (int32_t i = 0; i < warm; ++i) {
        if (Track->Read(skip.data(), Track->GetFrameSize()) != Track->GetFrameSize())
            return true; // the end comes early: NextFrame answers false
        ++Next;
    }
    while (Next < first)
        if (Step() == TStep::tsEnd)
            break;
    return true;
}

namespace {

// One frame's bytes as the stream the frame reads from.
class TFrameBytes : public TStream {
public:
    // Borrows the vector, which must neither go away nor be resized while the stream is read.
    explicit TFrameBytes(const std::vector<uint8_t>& bytes) : Bytes(bytes) {}
    int32_t Read(void* buffer, int32_t count) override
    {
        const int32_t n = std::clamp<int32_t>(static_cast<int32_t>(Bytes.size()) - Pos, 0, count);
        std::memcpy(buffer, Bytes.data() + Pos, static_cast<size_t>(n));
        Pos += n;
        return n;
    }
    int32_t Write(const void*, int32_t) override { return 0; }

private:
    const std::vector<uint8_t>& Bytes;
    int32_t Pos = 0;
};

} // namespace

TTrackDecoder::TStep TTrackDecoder::Step()
{
    if (!Track || Next >= Frames)
        return TStep::tsEnd;
    const int32_t size = Track->GetFrameSize();
    Bytes.resize(static_cast<size_t>(size));
    if (Track->Read(Bytes.data(), size) != size)
        return TStep::tsEnd;
    // Counted before the test, so a damaged frame is passed and the next call goes on behind it.
    ++Next;
    bool ready = false;
    try {
        TFrameBytes stream(Bytes);
        Frame.ReadFrom(stream);
        ready = Frame.IsValid() && Filter.CoefficientsLoaded() && Decoder.IsValid();
    } catch (const Exception&) {
        ready = false;
    }
    if (!ready) {
        // Without this the samples of the frame before would be heard again.
        Filter.ClearPCMSamples();
        Filter.ResetHistory();
        return TStep::tsDamaged;
    }
    Decoder.Decode();
    Filter.ProcessFrame();
    return TStep::tsDecoded;
}

bool TTrackDecoder::NextFrame()
{
    if (Stopped)
        return false;
    if (Step() == TStep::tsDecoded)
        return true;
    // Stays set until Close or Open; Step does not look at it.
    Stopped = true;
    return false;
}

// Converts the latest frame anew on each call; the pointer leads into the filter's own buffer.
const uint8_t* TTrackDecoder::PcmBytes()
{
    Filter.FillWaveBuffer(2, 16);
    return Filter.StagingBuffer(16);
}

uint16_t LevelOfPcm(const int32_t* pcm)
{
    int32_t left = 0;
    int32_t right = 0;
    for (int n = 0; n < FrameSamples; ++n) {
        left = std::max(left, std::abs(pcm[2 * n]));
        right = std::max(right, std::abs(pcm[2 * n + 1]));
    }
    // The cap keeps a magnitude of 32768 at 255, where 256 would spill into the right byte.
    // Magnitudes 1000 left and 16384 right give 7 and 128, so the word is 128 * 256 + 7 = 32775.
    left = std::min(left * 4, 131071) / 512;
    right = std::min(right * 4, 131071) / 512;
    return static_cast<uint16_t>(right * 256 + left);
}

} // namespace nax
