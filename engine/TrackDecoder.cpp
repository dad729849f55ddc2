#include "engine/TrackDecoder.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Exceptions.h"
#include "track/MpegStream.h"

namespace nax {

namespace {

// Frames decoded before the first one wanted: the synthesis history spans
// 16 slots, less than two frames.
constexpr int32_t WarmUpFrames = 2;

} // namespace

TTrackDecoder::TTrackDecoder(std::vector<std::string> coefficientFiles)
    : Frame(Tables, UI), Filter(UI, Block, std::move(coefficientFiles)), Decoder(&Frame, &Filter, Tables, Block)
{
    Filter.SetFilterType(ftSynthesis);
}

TTrackDecoder::~TTrackDecoder() = default;

void TTrackDecoder::Close()
{
    Track.reset();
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
    Rate = Track->GetFrameSize() == 384 ? 48000 : Track->GetFrameSize() == 576 ? 32000 : 44100;
    Filter.ResetHistory();
    first = std::clamp<int32_t>(first, 0, Frames);
    const int32_t warm = std::max<int32_t>(0, first - WarmUpFrames);
    // Skipped frames only move the stream on.
    std::vector<uint8_t> skip(static_cast<size_t>(Track->GetFrameSize()));
    for (int32_t i = 0; i < warm; ++i) {
        if (Track->Read(skip.data(), Track->GetFrameSize()) != Track->GetFrameSize())
            return true; // the end comes early: NextFrame answers false
        ++Next;
    }
    while (Next < first)
        if (!NextFrame())
            break;
    return true;
}

bool TTrackDecoder::NextFrame()
{
    if (!Track || Next >= Frames)
        return false;
    try {
        Frame.ReadFrom(*Track);
    } catch (const Exception&) {
        return false;
    }
    if (!(Frame.IsValid() && Filter.CoefficientsLoaded() && Decoder.IsValid()))
        return false;
    Decoder.Decode();
    Filter.ProcessFrame();
    ++Next;
    return true;
}

const uint8_t* TTrackDecoder::PcmBytes()
{
    Filter.FillWaveBuffer(2, 16);
    return reinterpret_cast<const uint8_t*>(Filter.WaveBuffer16);
}

uint16_t LevelOfPcm(const int32_t* pcm)
{
    int32_t left = 0;
    int32_t right = 0;
    for (int n = 0; n < SamplesPerFrame; ++n) {
        left = std::max(left, std::abs(pcm[2 * n]));
        right = std::max(right, std::abs(pcm[2 * n + 1]));
    }
    left = std::min(left * 4, 131071) / 512;
    right = std::min(right * 4, 131071) / 512;
    return static_cast<uint16_t>(right * 256 + left);
}

} // namespace nax
