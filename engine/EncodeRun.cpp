// The encode run: a WAVE file becomes a new track; and the encoder mode.
#include "engine/Zelkcon.h"

#include <memory>

#include "platform/FileNames.h"
#include "track/MpegStream.h"
#include "wave/RiffStream.h"

namespace nax {

TEncoderMode TZelkConvertor::GetEncoderMode() const
{
    return Encoder.AllocationMode;
}

void TZelkConvertor::SetEncoderMode(TEncoderMode mode)
{
    Encoder.AllocationMode = mode;
}

std::unique_ptr<TPCMSource> TZelkConvertor::OpenInputSource(const std::string& name)
{
    if (OpenInput)
        return OpenInput(name, UI);
    return std::make_unique<TRiffStream>(name, fmOpenRead, UI);
}

void TZelkConvertor::Encode()
{
    SetConvertorMode(cmEncoding);
    LastRunBrokenAt = 0;
    LastRunFramesExpected = 0;
    LastRunFragment.clear();
    try {
        if (!WaveNameValue.empty()) {
            // The track is destroyed before the WAVE file, also when an
            // exception leaves the run, so a stopped or failed run still
            // leaves a complete track of the frames written.
            std::unique_ptr<TPCMSource> wave = OpenInputSource(WaveNameValue);
            if (PrepareRun(wave->DataSize())) {
                auto track = std::make_unique<TMPEGStream>(TrackNameValue, fmCreate, UI);
                LastRunFragment = ExtractFilePath(TrackNameValue) + track->FragmentName;
                EncodeLoop(*wave, *track);
                // The track description is written here: a failure is the run's.
                track->Complete();
                track.reset();
            }
            wave.reset();
        }
    } catch (...) {
        SetState(stStop);
        throw;
    }
    SetState(stStop);
}

void TZelkConvertor::EncodeLoop(TPCMSource& wave, TMPEGStream& track)
{
    if (CanEncodeInParallel(wave)) {
        ParallelEncodeLoop(wave, track);
        return;
    }
    BeginRun(stEncoding);
    for (;;) {
        UI.ProcessMessages();
        if (StateValue != stEncoding)
            break;
        Filter.ReadPCM(wave);
        // Without the coefficient file the run ends, but not at once: the
        // pass goes on, so this frame is still analysed (the window is all
        // zeros, so every sub-band sample is 0), coded and written. A run
        // started without coefficients thus writes one frame and leaves a
        // complete track of it; the beep below follows only when that frame
        // was the last one anyway.
        if (!Filter.CoefficientsLoaded())
            SetState(stStop);
        Filter.ProcessFrame();
        Encoder.Encode();
        Frame.WriteTo(track);
        Raise(OnFrameFinished);
        ++ProcessedValue;
        if (ProcessedValue > FrameMaxValue) {
            SetState(stStop);
            UI.MessageBeep();
        }
    }
    SetState(stStop);
}

} // namespace nax
