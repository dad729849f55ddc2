// The converter component: construction, state, names, wave format and the
// decode run.
#include "engine/Zelkcon.h"

#include <memory>

#include "engine/EngineMessages.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "track/MpegStream.h"
#include "wave/RiffStream.h"

namespace nax {

namespace {

// The sample rate a track's frames are coded at, from its frame size.
uint16_t TrackSampleRate(const TMPEGStream& track)
{
    return static_cast<uint16_t>(FrameRateOfSize(track.GetFrameSize()).SampleRate);
}

} // namespace

void SetWaveOutputFormat(TRiffStream& wave, uint16_t sampleRate, int16_t channels, int16_t bitsPerSample)
{
    const int32_t b = WaveBlockAlign(channels, bitsPerSample);
    wave.SetSampleRate(sampleRate);
    wave.SetChannels(static_cast<uint16_t>(channels));
    wave.SetBitsPerSample(static_cast<uint16_t>(bitsPerSample));
    wave.SetAvgBytesPerSec(static_cast<uint32_t>(sampleRate) * static_cast<uint32_t>(b));
    wave.SetBlockAlign(static_cast<uint16_t>(b));
}

std::unique_ptr<TRiffStream> CreateWaveOutput(const std::string& name, uint16_t sampleRate, int16_t channels,
                                              int16_t bitsPerSample, TUserInterface& ui)
{
    auto wave = std::make_unique<TRiffStream>(name, fmCreate, ui);
    SetWaveOutputFormat(*wave, sampleRate, channels, bitsPerSample);
    return wave;
}

TZelkConvertor::TZelkConvertor(TUserInterface& ui, std::vector<std::string> coefficientFiles)
    : FreeBytesQuery(DiskFree),
      UI(ui),
      Frame(Tables, ui),
      Filter(ui, Block, std::move(coefficientFiles)),
      Decoder(&Frame, &Filter, Tables, Block),
      Encoder(&Frame, &Filter, Tables, Block)
{
    ModeValue = cmDecoding;
    Channels = 2;
    SampleRate = 44100;
    BitsPerSample = 16;
    BatchActive = false;
    Preparing = false;
    SetState(stStop);
}

void TZelkConvertor::Raise(const TNotifyEvent& event)
{
    if (event)
        event(*this);
}

void TZelkConvertor::SetState(TConverterState state)
{
    StateValue = state;
    Raise(OnStateChange);
}

void TZelkConvertor::BeginRun(TConverterState state)
{
    Filter.ResetHistory();
    SetState(state);
    ProcessedValue = 1;
    Raise(OnStartFirstFrame);
}

std::string TZelkConvertor::GetStateAsStr() const
{
    switch (StateValue) {
    case stStop: return EngineMessages::StateStop;
    case stDecoding: return EngineMessages::StateDecoding;
    case stEncoding: return EngineMessages::StateEncoding;
    case stAbort: return EngineMessages::StateAborting;
    }
    return "";
}

void TZelkConvertor::SetConvertorMode(TConvertorMode mode)
{
    if (StateValue != stStop) {
        UI.ShowWarning(EngineMessages::ModeChangeRefused);
        return;
    }
    if (mode != ModeValue) {
        ModeValue = mode;
        Filter.SetFilterType(mode == cmDecoding ? ftSynthesis : ftAnalysis);
    }
}

void TZelkConvertor::SetTrackName(const std::string& name)
{
    if (StateValue != stStop)
        return;
    if (ModeValue == cmEncoding) {
        TrackNameValue = name;
    } else {
        try {
            TMPEGStream track(name, fmOpenRead, UI, Salvage);
            FrameMaxValue = track.FrameCount();
            TrackNameValue = name;
            // A 48 or 32 kHz track is written to a WAVE file of its own rate;
            // a 44.1 kHz one after such a track goes back to 44100 Hz.
            uint16_t rate = TrackSampleRate(track);
            if (rate != 44100)
                SampleRate = rate;
            else if (SampleRate == 48000 || SampleRate == 32000)
                SampleRate = 44100;
        } catch (const EStreamError&) {
            UI.ShowError(FormatMessage(EngineMessages::InvalidTrack, name));
            TrackNameValue.clear();
            FrameMaxValue = 0;
        } catch (const EOutOfMemory&) {
            TrackNameValue.clear();
            FrameMaxValue = 0;
            Raise(OnFileNameChange);
            throw;
        }
    }
    Raise(OnFileNameChange);
}

void TZelkConvertor::SetWaveName(const std::string& name)
{
    if (StateValue != stStop)
        return;
    if (ModeValue == cmDecoding) {
        WaveNameValue = name;
    } else {
        try {
            std::unique_ptr<TPCMSource> wave = OpenInputSource(name);
            FrameMaxValue = wave->FrameCount();
            WaveNameValue = name;
            Channels = static_cast<int16_t>(wave->Channels());
            SampleRate = static_cast<uint16_t>(wave->SampleRate());
            BitsPerSample = static_cast<int16_t>(wave->BitsPerSample());
        } catch (const ERiffException&) {
            WaveNameValue.clear();
            FrameMaxValue = 0;
            Raise(OnFileNameChange);
            throw;
        } catch (const EStreamError&) {
            UI.ShowError(FormatMessage(EngineMessages::InvalidWave, name));
            WaveNameValue.clear();
            FrameMaxValue = 0;
        }
    }
    Raise(OnFileNameChange);
}

std::string TZelkConvertor::FormatDescription() const
{
    std::string text = " ";
    switch (SampleRate) {
    case 44100: text += "44.1kHz / "; break;
    case 22050: text += "22kHz / "; break;
    case 48000: text += "48kHz / "; break;
    case 32000: text += "32kHz / "; break;
    default: text += "11kHz / "; break;
    }
    text += Channels == 2 ? "stereo / " : "mono / ";
    text += BitsPerSample == 16 ? "16 bit " : "8 bit ";
    return text;
}

bool TZelkConvertor::BothNamesSet() const
{
    return !TrackNameValue.empty() && !WaveNameValue.empty();
}

void TZelkConvertor::Decode()
{
    SetConvertorMode(cmDecoding);
    LastRunBrokenAt = 0;
    LastRunFramesExpected = 0;
    LastRunConcealed.Clear();
    try {
        if (PrepareRun(0)) {
            // Destroyed in reverse order, the WAVE file first, also when an
            // exception leaves the run: both files are complete then.
            auto track = std::make_unique<TMPEGStream>(TrackNameValue, fmOpenRead, TrackUI, Salvage);
            for (const std::string& note : track->DamageNotes())
                UI.ShowWarning(note);
            uint16_t rate = TrackSampleRate(*track);
            if (rate != 44100)
                SampleRate = rate;
            std::unique_ptr<TPCMSink> wave;
            if (OpenOutput)
                wave = OpenOutput(WaveNameValue, SampleRate, Channels, BitsPerSample, UI);
            else
                wave = CreateWaveOutput(WaveNameValue, SampleRate, Channels, BitsPerSample, UI);
            // The sizes of a complete run go out with the header, so that
            // the file can be read while it is written.
            wave->DeclareDataSize(static_cast<uint64_t>(track->FrameCount()) *
                                  static_cast<uint64_t>(WaveFrameBytes(SampleRate, Channels, BitsPerSample)));
            DecodeLoop(*track, *wave);
            // The last samples reach the disk here: a failure is the run's.
            wave->Complete();
            wave.reset();
            track.reset();
        }
    } catch (...) {
        SetState(stStop);
        throw;
    }
    SetState(stStop);
}

void TZelkConvertor::DecodeLoop(TMPEGStream& track, TPCMSink& wave)
{
    if (Salvage && Workers <= 1 && Filter.CoefficientsLoaded()) {
        SalvageDecodeLoop(track, wave);
        return;
    }
    if (Workers > 1 && Filter.CoefficientsLoaded()) {
        ParallelDecodeLoop(track, wave, TrackUI);
        return;
    }
    BeginRun(stDecoding);
    UI.ProcessMessages();
    while (StateValue == stDecoding) {
        Frame.ReadFrom(track);
        if (Frame.IsValid() && Filter.CoefficientsLoaded() && Decoder.IsValid()) {
            Decoder.Decode();
            Filter.ProcessFrame();
            Filter.WritePCM(wave);
            Raise(OnFrameFinished);
            ++ProcessedValue;
            UI.ProcessMessages();
        } else {
            // The end of the track shows as a frame that is not valid; one
            // met before it breaks the track off there.
            if (ProcessedValue <= track.FrameCount()) {
                LastRunBrokenAt = ProcessedValue;
                LastRunFramesExpected = track.FrameCount();
            }
            SetState(stStop);
            UI.MessageBeep();
        }
    }
}

// The loop above for a salvage run: exactly the track's frames, each read
// at the track's frame size, a frame that cannot be used replaced by the
// silent frame.
void TZelkConvertor::SalvageDecodeLoop(TMPEGStream& track, TPCMSink& wave)
{
    const int32_t expected = track.FrameCount();
    TSalvageReader reader(track.GetFrameSize());
    std::vector<uint8_t> bytes(static_cast<size_t>(reader.FrameSize));
    BeginRun(stDecoding);
    UI.ProcessMessages();
    while (StateValue == stDecoding) {
        if (ProcessedValue > expected) {
            // The frame leaves the run as at the end of any track.
            TBytesStream end(nullptr, 0);
            Frame.ReadFrom(end);
            SetState(stStop);
            UI.MessageBeep();
            break;
        }
        const bool concealed = reader.Read(track, ProcessedValue - 1, bytes.data());
        TBytesStream frame(bytes.data(), reader.FrameSize);
        Frame.ReadFrom(frame);
        Decoder.Decode();
        Filter.ProcessFrame();
        Filter.WritePCM(wave);
        if (concealed)
            LastRunConcealed.Add(ProcessedValue);
        Raise(OnFrameFinished);
        ++ProcessedValue;
        UI.ProcessMessages();
    }
}

} // namespace nax
