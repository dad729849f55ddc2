// naxconv FILE...: every file is checked first (input, output name,
// overwriting, disk space), then the accepted files are converted, side by
// side with -j (cli/BatchRunner.h), each on a converter of its own; a file
// that fails does not stop the others, Ctrl+C stops them all.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

#include "BatchChecks.h"
#include "BatchRunner.h"
#include "CliMessages.h"
#include "Commands.h"
#include "ConvertedSource.h"
#include "FlacOutput.h"
#include "OutputFiles.h"
#include "WaveProbe.h"
#include "engine/BatchPlan.h"
#include "engine/Zelkcon.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"

namespace nax {

std::string ConcealedText(const TZelkConvertor& conv)
{
    if (conv.ConvertorMode() != cmDecoding || conv.LastRunConcealed.Count() == 0)
        return "";
    return CliMessages::Concealed(conv.LastRunConcealed.Text(), conv.LastRunConcealed.Count(), conv.FrameMax());
}

namespace {

// A message about the file a run writes under its own name, with the
// output's name instead.
void NameTheOutput(std::string& message, const std::string& written, const std::string& output)
{
    for (const auto& [from, to] : {std::pair{ExpandFileName(written), ExpandFileName(output)}, std::pair{written, output}})
        for (size_t at = message.find(from); at != std::string::npos; at = message.find(from, at + to.size()))
            message.replace(at, from.size(), to);
}

// The settings of every converter of a conversion, the check phase's and
// each file's (its Workers set); its lines go to ui.
void SetUpConvertor(TZelkConvertor& conv, const TConvertOptions& options, TConsoleUserInterface& ui)
{
    conv.Salvage = options.Salvage;
    // Outputs named .flac are FLAC files.
    UseFlacOutputs(conv);
    // Other sound files are converted on the way in; with more than one
    // worker, ahead on a thread of their own while the encoder works.
    conv.OpenInput = [&ui, readAhead = conv.Workers > 1](const std::string& name, TUserInterface& runUI) {
        return OpenEncodeInput(name, runUI, [&ui](const std::string& line) { ui.Say(line); }, readAhead);
    };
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
    // Carries out and reports one run on a converter of the file's own (any
    // thread): what it shows goes to ui.
    TFileOutcome ConvertOne(TZelkConvertor& conv, TConsoleUserInterface& ui, const TBatchRun& run);
    // Converts one file; false when it was not converted completely.
    bool Convert(TZelkConvertor& conv, TConsoleUserInterface& ui, const TBatchRun& run, bool& started,
                 double& audioSeconds);
    bool Finish(TZelkConvertor& conv, TConsoleUserInterface& ui, const TBatchRun& run, const std::string& written,
                bool keep) const;
    std::string DefaultOutput(const TBatchRun& run) const;
    static void Result(TConsoleUserInterface& ui, const std::string& text);
    // The console a converter shows its messages on.
    TConsoleUserInterface& ConsoleOf(TZelkConvertor& conv) const;
    void Done(const TBatchRun& run, const TFileOutcome& outcome);

    const TConvertOptions& Options;
    TConsoleUserInterface& Console;
    int ExitCode = 0;
    TOutputDirectories Directories;
    // Emptied fragments of encodes not kept, removed when the batch ends.
    mutable THeldFragments HeldFragments;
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

void TBatch::Result(TConsoleUserInterface& ui, const std::string& text)
{
    ui.Print(CliMessages::ShownLine(text));
}

TConsoleUserInterface& TBatch::ConsoleOf(TZelkConvertor& conv) const
{
    if (auto* console = dynamic_cast<TConsoleUserInterface*>(&conv.UI))
        return *console;
    return Console;
}

std::string TBatch::DefaultOutput(const TBatchRun& run) const
{
    if (run.Index < Options.Outputs.size() && !Options.Outputs[run.Index].empty())
        return Options.Outputs[run.Index];
    if (Options.Output.empty()) {
        if (Options.Flac && run.Direction == cmDecoding)
            return ChangeFileExt(DefaultOutputName(run.Input, run.Direction), FlacExtension);
        return DefaultOutputName(run.Input, run.Direction);
    }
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
    // The boxes shown from now on are about this file.
    ConsoleOf(conv).CurrentFile = run.Input;
    // What the system says about an input it cannot read, before the
    // converter tries it.
    const std::string refusal = InputRefusal(run.Input);
    if (!refusal.empty()) {
        ConsoleOf(conv).Say(CliMessages::ErrorAbout(run.Input, CliMessages::CannotReadInput(refusal)));
        return false;
    }
    if (run.Direction == cmDecoding) {
        conv.SetWaveFormat(Options.Mono ? 1 : 2, 44100, static_cast<int16_t>(Options.Bits));
        conv.SetConvertorMode(cmDecoding);
        conv.SetTrackName(run.Input);
        if (conv.TrackName().empty()) {
            // The system's reason when a fragment could not be read.
            const auto [fragment, reason] = UnreadableFragment(run.Input);
            if (!fragment.empty())
                ConsoleOf(conv).Say(CliMessages::ErrorAbout(run.Input, CliMessages::CannotReadFragment(fragment, reason)));
            return false;
        }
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
                ConsoleOf(conv).Say("Warning: " + run.Input + ": " + truncated);
        }
        conv.SetTrackName(output);
    }
    return true;
}

bool TBatch::CheckFailed(const TBatchRun& run, const Exception& failure)
{
    Console.Say(FailureText(run.Input, failure));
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
        Result(Console, CliMessages::Skipped(refusal.Input));
        return;
    }
    ExitCode = 1;
    FailedFiles.push_back(refusal.Input);
    if (refusal.Kind == TRefusalKind::rkStopped) {
        Result(Console, CliMessages::NotConvertedStopped(refusal.Input));
        return;
    }
    if (refusal.Kind == TRefusalKind::rkOutputRefused)
        Console.Say(CliMessages::ErrorAbout(refusal.Input, refusal.Reason));
    Result(Console, CliMessages::NotConverted(refusal.Input));
}

void TBatch::NotRun(const TBatchRun& run)
{
    ExitCode = 1;
    FailedFiles.push_back(run.Input);
    Result(Console, CliMessages::NotConvertedStopped(run.Input));
}

TFileOutcome TBatch::ConvertOne(TZelkConvertor& conv, TConsoleUserInterface& ui, const TBatchRun& run)
{
    TFileOutcome outcome;
    bool started = false;
    try {
        outcome.Converted = Convert(conv, ui, run, started, outcome.AudioSeconds);
    } catch (const Exception& e) {
        ui.Say(FailureText(run.Input, e));
        // After the last frame (the output failed when it was completed)
        // there is no frame to name.
        const bool inRun = started && conv.Processed() <= conv.FrameMax();
        Result(ui, std::string(inRun     ? CliMessages::FailedAtFrame(run.Input, run.Output, conv.Processed())
                               : started ? CliMessages::FailedWhenCompleted(run.Input, run.Output)
                                         : CliMessages::Failed(run.Input, run.Output)) +
                       CliMessages::NothingWritten);
        outcome.Converted = false;
    }
    return outcome;
}

void TBatch::Done(const TBatchRun& run, const TFileOutcome& outcome)
{
    if (outcome.Converted) {
        ++Converted;
        AudioSeconds += outcome.AudioSeconds;
    } else {
        ExitCode = 1;
        FailedFiles.push_back(run.Input);
    }
}

// Moves what the run wrote into place when it holds at least one frame and
// the run did not fail; otherwise removes it, so that the destination stays
// as it was. False when the output could not be moved into place.
bool TBatch::Finish(TZelkConvertor& conv, TConsoleUserInterface& ui, const TBatchRun& run,
                    const std::string& written, bool keep) const
{
    if (keep) {
        std::string error;
        if (MoveIntoPlace(written, run.Output, error))
            return true;
        ui.Say(CliMessages::CannotMoveIntoPlace(run.Output, error));
    }
    if (run.Direction == cmDecoding)
        RemoveWrittenWave(written);
    else
        RemoveWrittenTrack(TWrittenTrack{written, conv.LastRunFragment}, HeldFragments);
    return !keep;
}

bool TBatch::Convert(TZelkConvertor& conv, TConsoleUserInterface& ui, const TBatchRun& run, bool& started,
                     double& audioSeconds)
{
    if (!SetUpRun(conv, run))
        return false;
    const bool decoding = run.Direction == cmDecoding;
    // The run writes under a name of its own beside the output.
    const std::string written = TemporaryOutputName(run.Output, run.Index);
    if (decoding)
        conv.SetWaveName(written);
    else
        conv.SetTrackName(written);
    TNotifyEvent onStart = conv.OnStartFirstFrame;
    conv.OnStartFirstFrame = [&started, onStart](TZelkConvertor& c) {
        started = true;
        if (onStart)
            onStart(c);
    };
    const int errorsBefore = ui.ErrorsShown;
    ui.Progress.Start(ExtractFileName(run.Input), conv.FrameMax());
    try {
        if (decoding)
            conv.Decode();
        else
            conv.Encode();
    } catch (Exception& e) {
        // The user knows the output by its own name, not by the one it is
        // written under.
        NameTheOutput(e.Message, written, run.Output);
        Finish(conv, ui, run, written, false);
        throw;
    } catch (...) {
        Finish(conv, ui, run, written, false);
        throw;
    }
    ui.Progress.Clear();

    const int32_t done = started ? conv.Processed() - 1 : 0;
    // A decode broken off by a frame that is not valid keeps the frames
    // before it, but never in place of a file that was there: the existing
    // output stays as it was, also with -f.
    const bool brokenOff = decoding && conv.LastRunBrokenAt != 0 && !ui.StopRequested;
    struct stat there {};
    const bool keepsExisting = brokenOff && done > 0 && ::lstat(run.Output.c_str(), &there) == 0;
    if (!Finish(conv, ui, run, written, done > 0 && !keepsExisting)) {
        Result(ui, CliMessages::Failed(run.Input, run.Output) + CliMessages::NothingWritten);
        return false;
    }
    if (!started) {
        Result(ui, CliMessages::NotConverted(run.Input));
        return false;
    }
    const std::string nothing = done == 0 ? CliMessages::NothingWritten : "";
    if (ui.StopRequested) {
        Result(ui, CliMessages::StoppedAfter(run.Input, run.Output, done, conv.FrameMax()) + nothing +
                       ConcealedText(conv));
        return false;
    }
    if (decoding && conv.LastRunBrokenAt != 0) {
        // A frame the decoder refuses (a jointly coded one) has had its
        // box; only a frame that is simply not there gets this line.
        if (ui.ErrorsShown == errorsBefore)
            ui.Say(CliMessages::FrameNotValid(run.Input, conv.LastRunBrokenAt,
                                                   conv.LastRunFramesExpected));
        Result(ui, CliMessages::BrokenOffAt(run.Input, run.Output, conv.LastRunBrokenAt,
                                        conv.LastRunFramesExpected) +
                       (keepsExisting ? CliMessages::ExistingOutputKept(run.Output) : nothing));
        return false;
    }
    if (done == 0) {
        Result(ui, CliMessages::NoFrameToConvert(run.Input, run.Output));
        return false;
    }
    if (!decoding && done < conv.FrameMax()) {
        Result(ui, CliMessages::EndedAfter(run.Input, run.Output, done, conv.FrameMax()));
        return false;
    }
    Result(ui, CliMessages::Converted(run.Input, run.Output, decoding, done) + ConcealedText(conv));
    audioSeconds = done * 384.0 / (decoding && conv.SampleRate > 0 ? conv.SampleRate : 44100);
    return true;
}

int TBatch::Run()
{
    Convertor.SetEncoderMode(Options.Adaptive ? emAdaptive : emFixed);
    ExitCode = 0;
    const auto began = std::chrono::steady_clock::now();
    Check(Options.Files);
    Console.CurrentFile.clear();
    // The checks are done: the runs ask nothing more.
    TBatchRunner::THooks hooks;
    hooks.Prepare = [this](TZelkConvertor& conv, TConsoleUserInterface& ui) { SetUpConvertor(conv, Options, ui); };
    hooks.Convert = [this](TZelkConvertor& conv, TConsoleUserInterface& ui, const TBatchRun& run) {
        return ConvertOne(conv, ui, run);
    };
    hooks.Done = [this](const TBatchRun& run, const TFileOutcome& outcome) { Done(run, outcome); };
    hooks.NotRun = [this](const TBatchRun& run) { NotRun(run); };
    TBatchRunner(Console, std::max(Options.Jobs, 1), std::move(hooks)).Run(Runs());
    Console.CurrentFile.clear();
    HeldFragments.RemoveAll();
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
    SetUpConvertor(conv, options, ui);
    ui.Convertor = &conv;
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
