// naxconv: converts NAX tracks to WAVE files and WAVE files to NAX tracks,
// or shows what they hold.
#include <algorithm>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "Commands.h"
#include "CliMessages.h"
#include "ConsoleUserInterface.h"
#include "FlacOutput.h"
#include "Help.h"
#include "engine/FileKind.h"
#include "engine/FileTree.h"

namespace {

// Kept apart from 1, which main returns when the command line was understood but the work was not
// fully done.
constexpr int ExitUsage = 2;

} // namespace

// Works in a fixed order: parse and check the options, branch off for --check, expand directories
// into files, branch off for --info, then convert. Each branch returns its own exit code, so the
// overwrite policy and the interrupt handler are set up for conversions only.
int main(int argc, char** argv)
{
    CLI::App app{"Converts NAX tracks (.TRK) to WAVE files and WAVE files (.WAV) to new NAX tracks.\n"
                 "The extension of each file decides the direction.",
                 "naxconv"};
    nax::TConvertOptions options;
    bool info = false;
    bool force = false;
    bool noClobber = false;
    bool quiet = false;
    nax::TCheckOptions check;
    bool checkMode = false;
    nax::TTreeOptions tree;
    std::string outputDir;

    auto* infoFlag = app.add_flag("--info", info, "Show what each track or WAVE file holds; convert nothing");
    auto* checkFlag =
        app.add_flag("--check", checkMode, "Read every track completely and report what is damaged; write nothing");
    app.add_flag("--json", check.Json, "With --check or --info: the results as one JSON array");
    // hardware_concurrency may return 0 when the count is not known; the lower bound keeps the
    // default within the 1 to 1024 that --jobs accepts.
    check.Jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    app.add_option("-j,--jobs", check.Jobs, "Threads to use in all (default: the number of CPUs)")
        ->check(CLI::Range(1, 1024));
    auto* output = app.add_option("-o,--output", options.Output, "Output file name (one input file only); - writes the decoded WAVE stream of one track to standard output");
    auto* bits = app.add_option("--bits", options.Bits, "Bits per sample of decoded WAVE files (default 16)")
                     ->check(CLI::IsMember({8, 16}));
    auto* mono = app.add_flag("--mono", options.Mono, "Decode to mono (default stereo)");
    auto* flac = app.add_flag("--flac", options.Flac, "Decode to FLAC files (NAME.flac) instead of WAVE files");
    auto* adaptive = app.add_flag("--adaptive", options.Adaptive, "Encode with the adaptive bit allocation");
    auto* salvage = app.add_flag("--salvage", options.Salvage,
                                 "Decode past damaged frames and missing or short fragments: they become silence");
    auto* forceFlag = app.add_flag("-f,--force", force, "Overwrite existing output files without asking");
    auto* noClobberFlag = app.add_flag("-n,--no-clobber", noClobber, "Never overwrite an existing output file");
    app.add_flag("-q,--quiet", quiet, "Show no progress");
    app.add_flag("-r,--recursive", tree.Recursive, "A directory given as input: also the files in its subdirectories");
    auto* encode = app.add_flag("--encode", tree.Encode,
                                "A directory given as input: its WAVE files, to be encoded, instead of its tracks");
    auto* outputDirOption = app.add_option("--output-dir", outputDir,
                                           "Put each output under this directory, mirroring the input tree");
    // Being required, the list has at least one name after a successful parse.
    app.add_option("files", options.Files, "Tracks (.TRK) and WAVE files (.WAV)")->required();
    app.set_version_flag("--version", "naxconv 1.0.0");
    nax::ArrangeHelp(app);
    forceFlag->excludes(noClobberFlag);
    output->excludes(outputDirOption);
    checkFlag->excludes(encode);
    // These options shape a conversion, so neither --info nor --check accepts them. An exclusion
    // works in both directions, whichever option is typed first.
    for (auto* o : {output, bits, mono, flac, adaptive, salvage, forceFlag, noClobberFlag, outputDirOption}) {
        infoFlag->excludes(o);
        checkFlag->excludes(o);
    }
    checkFlag->excludes(infoFlag);

    try {
        app.parse(argc, argv);
        // Counts the names as typed, before directories are expanded. The exceptions thrown in
        // this block are CLI parse errors too, so they reach the same handler as the library's
        // own.
        if (!options.Output.empty() && options.Files.size() != 1)
            throw CLI::ValidationError("-o,--output", "names the output of one input file only");
        // The output's extension must say what it is: a decode writes a
        // WAVE file, an encode a track.
        if (options.Output == "-" && options.Flac)
            throw CLI::ValidationError("-o,--output", "-: standard output takes a WAVE stream; --flac writes files");
        if (!options.Output.empty() && options.Output != "-") {
            // An input of neither known kind, which may be a directory, gives no direction to test
            // the output name against, so the extension check is passed over.
            const nax::TFileKind kind = nax::FileKindOf(options.Files[0]);
            if (kind != nax::TFileKind::fkOther) {
                const nax::TConvertorMode direction = nax::DirectionOf(kind);
                // A decode may write a FLAC file instead (and does with --flac).
                const bool flacOutput = direction == nax::cmDecoding && nax::IsFlacFileName(options.Output);
                // Only the text for the message; the decision is made in fits, and the two must be
                // changed together.
                const std::string wanted = direction == nax::cmDecoding && options.Flac
                                               ? std::string(nax::FlacExtension)
                                           : direction == nax::cmDecoding
                                               ? std::string(nax::OutputExtension(direction)) + " or " +
                                                     nax::FlacExtension
                                               : std::string(nax::OutputExtension(direction));
                // A decode accepts .flac with or without --flac, but a WAVE name only without it:
                // --flac -o out.wav is refused, while -o out.flac alone passes. An encode accepts
                // a track name only.
                const bool fits = direction == nax::cmDecoding
                                      ? flacOutput || (!options.Flac && nax::FileKindOf(options.Output) ==
                                                                            nax::TFileKind::fkWave)
                                      : nax::FileKindOf(options.Output) == nax::TFileKind::fkTrack;
                if (!fits)
                    throw CLI::ValidationError("-o,--output", options.Output + ": the output of " +
                                                                  (direction == nax::cmDecoding ? "a decode" : "an encode") +
                                                                  " must end in " + wanted + " (any letter case)");
            }
        }
    } catch (const CLI::ParseError& e) {
        // Requests for help and the version arrive here as exceptions as well. exit prints their
        // text and returns Success, which becomes 0; the library's various error codes all become
        // ExitUsage.
        int code = app.exit(e);
        return code == static_cast<int>(CLI::ExitCodes::Success) ? 0 : ExitUsage;
    }

    // The --jobs option is bound to check.Jobs alone, so conversions get their thread count
    // through this copy.
    options.Jobs = check.Jobs;
    nax::TConsoleUserInterface ui;
    check.Recursive = tree.Recursive;
    if (checkMode) {
        // Passes the names on as typed: this branch returns before ExpandInputs, and CheckFiles
        // receives Recursive along with them.
        check.Files = options.Files;
        return nax::CheckFiles(check, ui);
    }
    // Directories stand for the files in them.
    nax::TTreeExpansion expanded = nax::ExpandInputs(options.Files, tree);
    // A directory that cannot be listed does not stop the others; its error is remembered in
    // expanded.Errors and turns a final 0 into 1.
    for (const std::string& error : expanded.Errors)
        ui.Say(nax::CliMessages::CannotListDirectory(error));
    options.Files.clear();
    for (const nax::TTreeFile& file : expanded.Files) {
        options.Files.push_back(file.Path);
        // Outputs grows in step with Files, so the same index means the same file in both. Without
        // --output-dir it stays empty.
        if (!outputDir.empty())
            options.Outputs.push_back(nax::OutputPathUnder(
                outputDir, file,
                nax::IsTrackFileName(file.Path) ? (options.Flac ? nax::FlacExtension : ".WAV") : ".TRK"));
    }
    if (options.Files.empty()) {
        ui.Say(nax::CliMessages::DirectoriesHoldNothing(tree.Encode, tree.Recursive));
        return 1;
    }
    // "-o -": the decoded WAVE stream of one track to standard output.
    if (options.Output == "-" && (options.Files.size() != 1 || !nax::IsTrackFileName(options.Files[0]))) {
        // Tested after the expansion, so a directory that yields exactly one track is accepted.
        // The parse handler is behind us by now, hence the message and the usage code are produced
        // by hand.
        std::fprintf(stderr, "-o,--output: %s\nRun with --help for more information.\n",
                     nax::CliMessages::StdoutNeedsOneTrack);
        return ExitUsage;
    }
    if (info) {
        int code = check.Json ? nax::ShowInfoJson(options.Files, ui) : nax::ShowInfo(options.Files, ui);
        return expanded.Errors.empty() ? code : 1;
    }

    // An explicit option wins over asking, and parsing has already ruled out having both. Without
    // either, the policy depends on whether the user can be asked at all.
    if (force)
        ui.Overwrite = nax::TOverwritePolicy::opForce;
    else if (noClobber)
        ui.Overwrite = nax::TOverwritePolicy::opNever;
    else if (nax::TConsoleUserInterface::CanAsk())
        ui.Overwrite = nax::TOverwritePolicy::opAsk;
    else
        ui.Overwrite = nax::TOverwritePolicy::opNoTerminal;
    // Progress is drawn on standard error, so that stream decides; standard output may be a pipe
    // carrying the WAVE data.
    ui.Progress.Enabled = !quiet && ::isatty(STDERR_FILENO);
    // Has to be in place before the conversion starts, as StopSignal is consulted after it for the
    // exit code.
    nax::TConsoleUserInterface::InstallInterruptHandler();
    int code = options.Output == "-" ? nax::DecodeToStdout(options, ui) : nax::ConvertFiles(options, ui);
    // A stop by a signal: 128 + its number, as a shell reports it.
    if (int signal = nax::TConsoleUserInterface::StopSignal())
        return 128 + signal;
    // Raises a 0 to 1 when a directory could not be listed and leaves a higher code as it is.
    return expanded.Errors.empty() ? code : std::max(code, 1);
}
