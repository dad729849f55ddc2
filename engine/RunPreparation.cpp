// Before a run: the overwrite question, the names and the disk space; and
// the two ways a run is ended early.
#include "engine/Zelkcon.h"

#include <memory>
#include <string>

#include "engine/EngineMessages.h"
#include "engine/RunScope.h"
#include "platform/FileNames.h"
#include "track/FrameFormat.h"
#include "wave/RiffStream.h"

namespace nax {

bool TZelkConvertor::PrepareRun(int64_t dataSize)
{
    TPreparingScope preparing(*this);
    bool ok = StateValue == stStop;
    if (!BatchActive) {
        if (ModeValue == cmDecoding)
            SetWaveName(ConfirmOverwrite(WaveNameValue));
        else
            SetTrackName(ConfirmOverwrite(TrackNameValue));
    }
    if (WaveNameValue.empty())
        ok = false;
    if (!BothNamesSet()) {
        if (!BatchActive)
            UI.ShowWarning(EngineMessages::ConversionNotPossible);
        ok = false;
    } else if (!DiskSpaceOk(FrameMaxValue, dataSize)) {
        ok = false;
    }
    if (!ok)
        SetState(stStop);
    UI.ProcessMessages();
    return ok;
}

std::string TZelkConvertor::ConfirmOverwrite(const std::string& name)
{
    if (!OutputFileExists(name))
        return name;
    TModalResult answer = UI.AskOverwrite(name);
    if (answer == TModalResult::mrYes)
        return name;
    if (answer != TModalResult::mrNo)
        return {};
    TSaveDialogRequest request;
    bool decoding = ModeValue == cmDecoding;
    // The other name carries the output's kind: ".WAV", ".TRK", or the
    // extension of an output of another format that a front end writes.
    std::string extension = decoding ? ".WAV" : ".TRK";
    if (decoding && OpenOutput) {
        const std::string own = ExtractFileExt(name);
        if (own.size() > 1 && !SameTextIgnoringCase(own, extension))
            extension = own;
    }
    request.Filter = decoding ? EngineMessages::WaveSaveFilter : EngineMessages::TrackSaveFilter;
    request.DefaultExt = extension.substr(1);
    request.FileName = ExtractFileName(name);
    request.OverwritePrompt = true;
    request.NoChangeDir = true;
    request.PathMustExist = true;
    std::optional<std::string> chosen = UI.SaveDialog(request);
    if (!chosen)
        return {};
    return ChangeFileExt(*chosen, extension);
}

bool TZelkConvertor::DiskSpaceOk(int64_t frameCount, int64_t dataSize)
{
    // The file system that holds the output file's directory.
    const std::string& output = ModeValue == cmDecoding ? WaveNameValue : TrackNameValue;
    int64_t free = FreeBytesQuery ? FreeBytesQuery(ExtractFilePath(ExpandFileName(output))) : 0;

    int64_t need;
    if (ModeValue == cmDecoding) {
        // Here a channel count other than 1 counts as stereo.
        const int64_t perFrame = WaveFrameBytes(SampleRate, Channels == 1 ? 1 : 2, BitsPerSample);
        need = frameCount * perFrame;
        if (need > MaxWaveDataSize && !(OutputUnlimited && OutputUnlimited(WaveNameValue))) {
            UI.ShowWarning(EngineMessages::WaveTooLarge);
            return false;
        }
    } else {
        // The data as 16-bit stereo at 44100 Hz, in whole frames of the
        // written frame size.
        const int64_t fullFrame = WaveFrameBytes(44100, 2, 16);
        const int64_t v = dataSize * (fullFrame / WaveFrameBytes(SampleRate, Channels == 1 ? 1 : 2, BitsPerSample));
        // All an encode run writes: the fragment's 2-byte tag, the frames in
        // the fragment and a level word each in the level file, and the
        // track description (81 bytes and the frame count twice).
        const int64_t frames = v / fullFrame;
        need = 2 + frames * (WrittenFrameSize + 2) + 81 + 2 * static_cast<int64_t>(std::to_string(frames).size());
    }
    if (need + 1024 < free)
        return true;
    UI.ShowWarning(EngineMessages::NotEnoughDriveSpace);
    return false;
}

std::string TZelkConvertor::CheckDecode(const std::string&)
{
    SetConvertorMode(cmDecoding);
    if (PrepareRun(0))
        return WaveNameValue;
    return {};
}

std::string TZelkConvertor::CheckEncode(const std::string&)
{
    std::string result;
    SetConvertorMode(cmEncoding);
    if (WaveNameValue.empty())
        return result;
    std::unique_ptr<TPCMSource> wave = OpenInputSource(WaveNameValue);
    if (PrepareRun(wave->DataSize()))
        result = TrackNameValue;
    return result;
}

void TZelkConvertor::AbortRun()
{
    if (StateValue == stDecoding || StateValue == stEncoding)
        SetState(stAbort);
    UI.ProcessMessages();
}

void TZelkConvertor::ClearFileNames()
{
    if (StateValue == stStop || StateValue == stAbort) {
        TrackNameValue.clear();
        WaveNameValue.clear();
        Raise(OnFileNameChange);
    }
}

} // namespace nax
