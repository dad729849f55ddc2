// naxconv -o - TRACK: the decoded WAVE stream goes to standard output as it
// is made, for a player or an encoder reading a pipe. Its sizes are those of
// the whole track, written with the header; a run that ends early leaves a
// stream shorter than they say, and the exit code tells why. Result lines
// and progress go to standard error.
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <memory>
#include <unistd.h>

#include "BatchChecks.h"
#include "CliMessages.h"
#include "Commands.h"
#include "engine/RunScope.h"
#include "engine/Zelkcon.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "wave/RiffStream.h"

namespace nax {

namespace {

void Result(TConsoleUserInterface& ui, const std::string& text)
{
    ui.Progress.Clear();
    std::fprintf(stderr, "%s\n", CliMessages::ShownLine(text).c_str());
    std::fflush(stderr);
}

} // namespace

int DecodeToStdout(const TConvertOptions& options, TConsoleUserInterface& ui)
{
    const std::string& input = options.Files.at(0);
    const std::string output = CliMessages::StandardOutput;
    TZelkConvertor conv(ui);
    conv.Workers = std::max(options.Jobs, 1);
    conv.Salvage = options.Salvage;
    ui.Convertor = &conv;
    struct TDetach {
        TConsoleUserInterface& UI;
        ~TDetach() { UI.Convertor = nullptr; }
    } detach{ui};
    if (!conv.Filter.CoefficientsLoaded()) {
        Result(ui, CliMessages::NotConverted(input));
        return 1;
    }
    const std::string refusal = InputRefusal(input);
    if (!refusal.empty()) {
        ui.Say(CliMessages::ErrorAbout(input, CliMessages::CannotReadInput(refusal)));
        Result(ui, CliMessages::NotConverted(input));
        return 1;
    }
    conv.SetWaveFormat(options.Mono ? 1 : 2, 44100, static_cast<int16_t>(options.Bits));
    conv.SetConvertorMode(cmDecoding);
    conv.SetTrackName(input);
    if (conv.TrackName().empty()) {
        Result(ui, CliMessages::NotConverted(input));
        return 1;
    }
    conv.SetWaveName(output);
    // A pipe takes no room on a disk; only the RIFF sizes limit the stream.
    conv.FreeBytesQuery = [](const std::string&) { return std::numeric_limits<int64_t>::max(); };
    conv.OpenOutput = [](const std::string& name, uint16_t rate, int16_t channels, int16_t bits,
                         TUserInterface& runUI) -> std::unique_ptr<TPCMSink> {
        auto wave = std::make_unique<TRiffStream>(::dup(STDOUT_FILENO), name, runUI);
        SetWaveOutputFormat(*wave, rate, channels, bits);
        return wave;
    };
    bool started = false;
    conv.OnStartFirstFrame = [&started](TZelkConvertor&) { started = true; };
    conv.OnFrameFinished = [&ui](TZelkConvertor& c) { ui.Progress.Update(c.Processed()); };
    ui.Progress.Start(ExtractFileName(input), conv.FrameMax());
    const int errorsBefore = ui.ErrorsShown;
    try {
        // Nothing to ask: the stream replaces no file.
        TBatchRunScope run(conv);
        conv.Decode();
    } catch (const Exception& e) {
        if (TConsoleUserInterface::StopSignal() == SIGPIPE) {
            Result(ui, CliMessages::ReaderClosedAt(input, conv.Processed(), conv.FrameMax()));
            return 1;
        }
        ui.Say(FailureText(input, e));
        Result(ui, started ? CliMessages::FailedAtFrame(input, output, conv.Processed())
                           : CliMessages::Failed(input, output));
        return 1;
    }
    ui.Progress.Clear();
    const std::string concealed = ConcealedText(conv);
    const int32_t done = started ? conv.Processed() - 1 : 0;
    if (!started) {
        Result(ui, CliMessages::NotConverted(input));
        return 1;
    }
    if (ui.StopRequested) {
        Result(ui, CliMessages::StoppedAfter(input, output, done, conv.FrameMax()) + concealed);
        return 1;
    }
    if (conv.LastRunBrokenAt != 0) {
        if (ui.ErrorsShown == errorsBefore)
            ui.Say(CliMessages::FrameNotValid(input, conv.LastRunBrokenAt, conv.LastRunFramesExpected));
        Result(ui, CliMessages::BrokenOffAt(input, output, conv.LastRunBrokenAt, conv.LastRunFramesExpected));
        return 1;
    }
    if (done == 0) {
        Result(ui, CliMessages::NoFrame(input, output));
        return 1;
    }
    Result(ui, CliMessages::Converted(input, output, true, done) + concealed);
    return 0;
}

} // namespace nax
