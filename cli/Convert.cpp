// naxconv FILE...: every file is checked first (input, output name,
// overwriting, disk space), then the accepted files are converted one after
// another; a file that fails does not stop the others, Ctrl+C stops them all.
#include <cstdio>
#include <memory>

#include "Commands.h"
#include "engine/Zelkcon.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"

namespace nax {

namespace {

struct TBatchFile {
    std::string Input;
    TFileKind Kind = TFileKind::fkOther;
    std::string Output; // the output name the checks accepted
};

class TBatch {
public:
    TBatch(const TConvertOptions& options, TConsoleUserInterface& ui, TZelkConvertor& conv)
        : Options(options), UI(ui), Conv(conv)
    {
    }

    int Run();

private:
    bool Select(const TBatchFile& file);
    bool Check(TBatchFile& file);
    bool Convert(const TBatchFile& file);
    std::string DefaultOutput(const TBatchFile& file) const;
    void Result(const std::string& text);

    const TConvertOptions& Options;
    TConsoleUserInterface& UI;
    TZelkConvertor& Conv;
    bool Started = false;
};

void TBatch::Result(const std::string& text)
{
    UI.Progress.Clear();
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

std::string TBatch::DefaultOutput(const TBatchFile& file) const
{
    if (file.Kind == TFileKind::fkTrack)
        return Options.Output.empty() ? ChangeFileExt(file.Input, ".WAV") : Options.Output;
    // The new track description always has the extension ".TRK".
    return ChangeFileExt(Options.Output.empty() ? file.Input : Options.Output, ".TRK");
}

// As the main window selects a file: direction, input (validated), output
// name beside it. False when the input is refused.
bool TBatch::Select(const TBatchFile& file)
{
    if (file.Kind == TFileKind::fkTrack) {
        Conv.Channels = Options.Mono ? 1 : 2;
        Conv.SampleRate = 44100;
        Conv.BitsPerSample = static_cast<int16_t>(Options.Bits);
        Conv.SetConvertorMode(cmDecoding);
        Conv.SetTrackName(file.Input);
        if (Conv.TrackName().empty())
            return false;
        Conv.SetWaveName(file.Output.empty() ? DefaultOutput(file) : file.Output);
    } else {
        Conv.SetConvertorMode(cmEncoding);
        Conv.SetWaveName(file.Input);
        if (Conv.WaveName().empty())
            return false;
        Conv.SetTrackName(file.Output.empty() ? DefaultOutput(file) : file.Output);
    }
    return true;
}

bool TBatch::Check(TBatchFile& file)
{
    if (file.Kind == TFileKind::fkOther) {
        UI.MessageDlg(WrongTypeMessage(file.Input), TMsgDlgType::mtError, mbOK);
        return false;
    }
    if (!Select(file))
        return false;
    const std::string& output = file.Kind == TFileKind::fkTrack ? Conv.WaveName() : Conv.TrackName();
    if (ExpandFileName(output) == ExpandFileName(file.Input)) {
        UI.Say("Error: " + file.Input + ": the output would replace the input");
        return false;
    }
    file.Output = file.Kind == TFileKind::fkTrack ? Conv.CheckDecode(file.Input) : Conv.CheckEncode(file.Input);
    return !file.Output.empty();
}

bool TBatch::Convert(const TBatchFile& file)
{
    if (!Select(file))
        return false;
    bool decoding = file.Kind == TFileKind::fkTrack;
    Started = false;
    UI.Progress.Start(ExtractFileName(file.Input), Conv.FrameMax());
    if (decoding)
        Conv.Decode();
    else
        Conv.Encode();
    UI.Progress.Clear();

    std::string head = file.Input + " -> " + file.Output + ": ";
    if (!Started) {
        Result(file.Input + ": not converted");
        return false;
    }
    int32_t done = Conv.Processed() - 1;
    if (UI.StopRequested) {
        Result(head + "stopped after " + std::to_string(done) + " of " + std::to_string(Conv.FrameMax()) +
               " frames");
        return false;
    }
    if (decoding && Conv.LastRunBrokenAt != 0) {
        UI.Say("Error: " + file.Input + ": frame " + std::to_string(Conv.LastRunBrokenAt) +
               " is not a valid frame; the track has " + std::to_string(Conv.LastRunFramesExpected) + " frames");
        Result(head + "broken off at frame " + std::to_string(Conv.LastRunBrokenAt) + " of " +
               std::to_string(Conv.LastRunFramesExpected));
        return false;
    }
    if (!decoding && done < Conv.FrameMax()) {
        Result(head + "ended after " + std::to_string(done) + " of " + std::to_string(Conv.FrameMax()) + " frames");
        return false;
    }
    Result(head + (decoding ? "decoded " : "encoded ") + std::to_string(done) + " frames");
    return true;
}

int TBatch::Run()
{
    Conv.OnStartFirstFrame = [this](TZelkConvertor&) { Started = true; };
    Conv.OnFrameFinished = [this](TZelkConvertor& c) { UI.Progress.Update(c.Processed()); };
    Conv.SetEncoderMode(Options.Adaptive ? emAdaptive : emFixed);

    int result = 0;
    std::vector<TBatchFile> accepted;
    for (const std::string& input : Options.Files) {
        if (UI.StopRequested) {
            Result(input + ": not converted (stopped)");
            result = 1;
            continue;
        }
        TBatchFile file{input, KindOf(input), {}};
        if (!Options.Output.empty())
            file.Output = DefaultOutput(file);
        bool ok = false;
        try {
            ok = Check(file);
        } catch (const Exception& e) {
            UI.Say(FailureText(input, e.Message));
        }
        if (ok && !UI.StopRequested) {
            accepted.push_back(file);
        } else {
            Result(input + ": not converted");
            result = 1;
        }
    }

    // The checks are done: the runs ask nothing more.
    Conv.BatchActive = true;
    for (size_t i = 0; i < accepted.size(); ++i) {
        const TBatchFile& file = accepted[i];
        bool ok = false;
        if (!UI.StopRequested) {
            try {
                ok = Convert(file);
            } catch (const Exception& e) {
                UI.Say(FailureText(file.Input, e.Message));
                // After the last frame (the output failed when it was
                // completed) there is no frame to name.
                const bool inRun = Started && Conv.Processed() <= Conv.FrameMax();
                Result(file.Input + " -> " + file.Output + ": failed" +
                       (inRun ? " at frame " + std::to_string(Conv.Processed())
                              : Started ? " when the output was completed" : std::string()));
            }
        } else {
            Result(file.Input + ": not converted (stopped)");
        }
        if (!ok)
            result = 1;
    }
    Conv.BatchActive = false;
    if (UI.StopRequested)
        result = 1;
    return result;
}

} // namespace

int ConvertFiles(const TConvertOptions& options, TConsoleUserInterface& ui)
{
    TZelkConvertor conv(ui);
    ui.Convertor = &conv;
    int result = 1;
    if (conv.Filter.CoefficientsLoaded()) {
        TBatch batch(options, ui, conv);
        result = batch.Run();
    } else {
        for (const std::string& input : options.Files)
            std::printf("%s: not converted\n", input.c_str());
    }
    ui.Convertor = nullptr;
    return result;
}

} // namespace nax
