// naxconv FILE...: every file is checked first (input, output name,
// overwriting, disk space), then the accepted files are converted one after
// another; a file that fails does not stop the others, Ctrl+C stops them all.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "BatchChecks.h"
#include "CliMessages.h"
#include "Commands.h"
#include "ConvertedSource.h"
#include "OutputFiles.h"
#include "WaveProbe.h"
#include "engine/BatchPlan.h"
#include "engine/Zelkcon.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"

namespace nax {

namespace {

// ", concealed frames ..." after the result line of a salvage run that
// concealed any.
std::string ConcealedText(const TZelkConvertor& conv)
{
    if (conv.ConvertorMode() != cmDecoding || conv.LastRunConcealed.Count() == 0)
        return "";
    return CliMessages::Concealed(conv.LastRunConcealed.Text(), conv.LastRunConcealed.Count(), conv.FrameMax());
}

// The tool's batch: the plan's two phases, with one result line per file on
// stdout and the tool's own lines on stderr.
class TBatch : public TBatchPlan {
public:
    TBatch(const TConvertOptions& options, TConsoleUserInterface& ui, TZelkConvertor& conv)
        : TBatchPlan(conv, ui), Options(options), Console(ui)
    {
        ProposedOutputChecks.push_back([](const TBatchPlan&, const TBatchRun& run) -> std::optional<std::string> {
            if (ExpandFileName(run.Output) == ExpandFileName(run.Input))
                return std::string(CliMessages::OutputReplacesInput);
            return std::nullopt;
        });
        // A device, a directory or a FIFO of the output's name is never replaced.
        ProposedOutputChecks.push_back([](const TBatchPlan&, const TBatchRun& run) -> std::optional<std::string> {
            const std::string refusal = OutputRefusal(run.Output);
            if (!refusal.empty())
                return CliMessages::OutputNeverReplaced(run.Output, refusal);
            return std::nullopt;
        });
        AddBatchChecks(*this, !Options.Outputs.empty());
        // An output tree is made as it is needed.
        ProposedOutputChecks.push_back([this](const TBatchPlan&, const TBatchRun& run) -> std::optional<std::string> {
            std::string error;
            if (run.Index < Options.Outputs.size() && !Directories.MakeFor(run.Output, error))
                return CliMessages::CannotMakeOutputDirectory(error);
            return std::nullopt;
        });
    }

    int Run();

protected:
    bool Select(TZelkConvertor& conv, const TBatchRun& run) override;
    void ConvertOne(const TBatchRun& run) override;
    // Any file that is not a track encodes: what the WAVE reader does not
    // take is converted on the way in.
    TFileKind KindOf(const std::string& fileName) const override
    {
        TFileKind kind = FileKindOf(fileName);
        return kind == TFileKind::fkOther ? TFileKind::fkWave : kind;
    }
    bool ChecksStopped() override { return Console.StopRequested; }
    bool CheckFailed(const TBatchRun& run, const Exception& failure) override;
    // An answer cut short by Ctrl+C is no answer.
    bool Confirm(const TBatchRun&) override { return !Console.StopRequested; }
    void OnRefused(const TBatchRefusal& refusal) override;
    bool RunsStopped() const override { return Console.StopRequested; }
    void NotRun(const TBatchRun& run) override;

private:
    // Converts one file; false when it was not converted completely.
    bool Convert(const TBatchRun& run);
    bool Finish(const TBatchRun& run, const std::string& written, bool keep);
    std::string DefaultOutput(const TBatchRun& run) const;
    void Result(const std::string& text);

    const TConvertOptions& Options;
    TConsoleUserInterface& Console;
    bool Started = false;
    int ExitCode = 0;
    TOutputDirectories Directories;
    // For the summary after more than one file.
    void Summary(double seconds) const;
    int Converted = 0;
    int Skipped = 0;
    std::vector<std::string> FailedFiles;
    double AudioSeconds = 0;
};

// "N converted, M failed, K skipped", the files that failed, the audio
// converted and how much faster than real time, on stderr.
void TBatch::Summary(double seconds) const
{
    std::string text = std::to_string(Converted) + " converted, " + std::to_string(FailedFiles.size()) +
                       " failed, " + std::to_string(Skipped) + " skipped\n";
    for (const std::string& f : FailedFiles)
        text += "  failed: " + f + "\n";
    long ms = static_cast<long>(AudioSeconds * 1000 + 0.5);
    char line[160];
    std::snprintf(line, sizeof line, "audio %ld:%02ld:%02ld.%01ld in %.1f s", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms / 100 % 10, seconds);
    text += line;
    if (seconds > 0 && AudioSeconds > 0) {
        std::snprintf(line, sizeof line, ", %.1fx realtime", AudioSeconds / seconds);
        text += line;
    }
    Console.Progress.Clear();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

void TBatch::Result(const std::string& text)
{
    Console.Progress.Clear();
    // A name with control characters cannot garble the terminal or split
    // the line: they are shown as \xNN.
    std::string shown;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        } else {
            shown += static_cast<char>(c);
        }
    }
    std::printf("%s\n", shown.c_str());
    std::fflush(stdout);
}

std::string TBatch::DefaultOutput(const TBatchRun& run) const
{
    if (run.Index < Options.Outputs.size() && !Options.Outputs[run.Index].empty())
        return Options.Outputs[run.Index];
    if (Options.Output.empty())
        return DefaultOutputName(run.Input, run.Direction);
    // The new track description always has the extension ".TRK".
    if (run.Direction == cmEncoding)
        return ChangeFileExt(Options.Output, OutputExtension(cmEncoding));
    return Options.Output;
}

// As the main window selects a file: direction, input (validated), output
// name beside it, or the accepted one when the file is run. False when the
// input is refused.
bool TBatch::Select(TZelkConvertor& conv, const TBatchRun& run)
{
    const std::string output = run.Output.empty() ? DefaultOutput(run) : run.Output;
    // What the system says about an input it cannot read, before the
    // converter tries it.
    const std::string refusal = InputRefusal(run.Input);
    if (!refusal.empty()) {
        Console.Say(CliMessages::ErrorAbout(run.Input, "cannot read the input: " + refusal));
        return false;
    }
    if (run.Direction == cmDecoding) {
        conv.SetWaveFormat(Options.Mono ? 1 : 2, 44100, static_cast<int16_t>(Options.Bits));
        conv.SetConvertorMode(cmDecoding);
        conv.SetTrackName(run.Input);
        if (conv.TrackName().empty())
            return false;
        conv.SetWaveName(output);
    } else {
        conv.SetConvertorMode(cmEncoding);
        conv.SetWaveName(run.Input);
        if (conv.WaveName().empty())
            return false;
        // Once, in the check phase: a file cut short encodes what it holds.
        if (run.Output.empty()) {
            const std::string truncated = TruncationWarning(ProbeWave(run.Input));
            if (!truncated.empty())
                Console.Say("Warning: " + run.Input + ": " + truncated);
        }
        conv.SetTrackName(output);
    }
    return true;
}

bool TBatch::CheckFailed(const TBatchRun& run, const Exception& failure)
{
    Console.Say(FailureText(run.Input, failure.Message));
    // A WAVE format the encoder refuses: which one, and the way out.
    if (run.Direction == cmEncoding) {
        const std::string reason = NotEncodableReason(ProbeWave(run.Input), run.Input);
        if (!reason.empty())
            Console.Say(CliMessages::ErrorAbout(run.Input, reason));
    }
    return true;
}

void TBatch::OnRefused(const TBatchRefusal& refusal)
{
    // With -n an output that is there already is what a re-run skips.
    if (refusal.Kind == TRefusalKind::rkNotConfirmed && Console.Overwrite == TOverwritePolicy::opNever &&
        !Console.StopRequested) {
        ++Skipped;
        Result(CliMessages::Skipped(refusal.Input));
        return;
    }
    ExitCode = 1;
    FailedFiles.push_back(refusal.Input);
    if (refusal.Kind == TRefusalKind::rkStopped) {
        Result(CliMessages::NotConvertedStopped(refusal.Input));
        return;
    }
    if (refusal.Kind == TRefusalKind::rkOutputRefused)
        Console.Say(CliMessages::ErrorAbout(refusal.Input, refusal.Reason));
    Result(CliMessages::NotConverted(refusal.Input));
}

void TBatch::NotRun(const TBatchRun& run)
{
    ExitCode = 1;
    FailedFiles.push_back(run.Input);
    Result(CliMessages::NotConvertedStopped(run.Input));
}

void TBatch::ConvertOne(const TBatchRun& run)
{
    bool ok = false;
    try {
        ok = Convert(run);
    } catch (const Exception& e) {
        Console.Say(FailureText(run.Input, e.Message));
        // After the last frame (the output failed when it was completed)
        // there is no frame to name.
        const bool inRun = Started && Convertor.Processed() <= Convertor.FrameMax();
        Result(std::string(inRun     ? CliMessages::FailedAtFrame(run.Input, run.Output, Convertor.Processed())
                           : Started ? CliMessages::FailedWhenCompleted(run.Input, run.Output)
                                     : CliMessages::Failed(run.Input, run.Output)) +
               CliMessages::NothingWritten);
    }
    if (ok) {
        ++Converted;
    } else {
        ExitCode = 1;
        FailedFiles.push_back(run.Input);
    }
}

// Moves what the run wrote into place when it holds at least one frame and
// the run did not fail; otherwise removes it, so that the destination stays
// as it was. False when the output could not be moved into place.
bool TBatch::Finish(const TBatchRun& run, const std::string& written, bool keep)
{
    if (keep) {
        std::string error;
        if (MoveIntoPlace(written, run.Output, error))
            return true;
        Console.Say(CliMessages::CannotMoveIntoPlace(run.Output, error));
    }
    if (run.Direction == cmDecoding)
        RemoveWrittenWave(written);
    else
        RemoveWrittenTrack(TWrittenTrack{written, Convertor.LastRunFragment});
    return !keep;
}

bool TBatch::Convert(const TBatchRun& run)
{
    if (!Select(Convertor, run))
        return false;
    const bool decoding = run.Direction == cmDecoding;
    // The run writes under a name of its own beside the output.
    const std::string written = TemporaryOutputName(run.Output);
    if (decoding)
        Convertor.SetWaveName(written);
    else
        Convertor.SetTrackName(written);
    Started = false;
    const int errorsBefore = Console.ErrorsShown;
    Console.Progress.Start(ExtractFileName(run.Input), Convertor.FrameMax());
    try {
        if (decoding)
            Convertor.Decode();
        else
            Convertor.Encode();
    } catch (...) {
        Finish(run, written, false);
        throw;
    }
    Console.Progress.Clear();

    const int32_t done = Started ? Convertor.Processed() - 1 : 0;
    if (!Finish(run, written, done > 0)) {
        Result(CliMessages::Failed(run.Input, run.Output) + CliMessages::NothingWritten);
        return false;
    }
    if (!Started) {
        Result(CliMessages::NotConverted(run.Input));
        return false;
    }
    const std::string nothing = done == 0 ? CliMessages::NothingWritten : "";
    if (Console.StopRequested) {
        Result(CliMessages::StoppedAfter(run.Input, run.Output, done, Convertor.FrameMax()) + nothing +
               ConcealedText(Convertor));
        return false;
    }
    if (decoding && Convertor.LastRunBrokenAt != 0) {
        // A frame the decoder refuses (a jointly coded one) has had its
        // box; only a frame that is simply not there gets this line.
        if (Console.ErrorsShown == errorsBefore)
            Console.Say(CliMessages::FrameNotValid(run.Input, Convertor.LastRunBrokenAt,
                                                   Convertor.LastRunFramesExpected));
        Result(CliMessages::BrokenOffAt(run.Input, run.Output, Convertor.LastRunBrokenAt,
                                        Convertor.LastRunFramesExpected) +
               nothing);
        return false;
    }
    if (done == 0) {
        Result(CliMessages::NoFrameToConvert(run.Input, run.Output));
        return false;
    }
    if (!decoding && done < Convertor.FrameMax()) {
        Result(CliMessages::EndedAfter(run.Input, run.Output, done, Convertor.FrameMax()));
        return false;
    }
    Result(CliMessages::Converted(run.Input, run.Output, decoding, done) + ConcealedText(Convertor));
    AudioSeconds += done * 384.0 / (decoding && Convertor.SampleRate > 0 ? Convertor.SampleRate : 44100);
    return true;
}

int TBatch::Run()
{
    Convertor.OnStartFirstFrame = [this](TZelkConvertor&) { Started = true; };
    Convertor.OnFrameFinished = [this](TZelkConvertor& c) { Console.Progress.Update(c.Processed()); };
    Convertor.SetEncoderMode(Options.Adaptive ? emAdaptive : emFixed);
    ExitCode = 0;
    const auto began = std::chrono::steady_clock::now();
    Check(Options.Files);
    // The checks are done: the runs ask nothing more.
    RunAll();
    Directories.RemoveEmpty();
    if (Options.Files.size() > 1)
        Summary(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    if (Console.StopRequested)
        ExitCode = 1;
    return ExitCode;
}

} // namespace

int ConvertFiles(const TConvertOptions& options, TConsoleUserInterface& ui)
{
    TZelkConvertor conv(ui);
    conv.Workers = std::max(options.Jobs, 1);
    conv.Salvage = options.Salvage;
    ui.Convertor = &conv;
    // With more than one worker, a converted input is converted ahead on a
    // thread of its own while the encoder works.
    conv.OpenInput = [&ui, readAhead = conv.Workers > 1](const std::string& name, TUserInterface& runUI) {
        return OpenEncodeInput(name, runUI, [&ui](const std::string& line) { ui.Say(line); }, readAhead);
    };
    int result = 1;
    if (conv.Filter.CoefficientsLoaded()) {
        TBatch batch(options, ui, conv);
        result = batch.Run();
    } else {
        for (const std::string& input : options.Files)
            std::printf("%s\n", CliMessages::NotConverted(input).c_str());
    }
    ui.Convertor = nullptr;
    return result;
}

} // namespace nax
