// Every line of naxconv's own, under one name each: the result line of each
// file on stdout and the tool's lines beside the system's messages on
// stderr. The system's own texts are the engine's (engine/EngineMessages.h)
// and those of the parts below it.
#pragma once

#include <cstdint>
#include <string>

namespace nax::CliMessages {

// ---- stdout: one result line per file

inline std::string NotConverted(const std::string& input) { return input + ": not converted"; }
inline std::string Skipped(const std::string& input) { return input + ": skipped, the output is there (-n)"; }
inline std::string NotConvertedStopped(const std::string& input) { return input + ": not converted (stopped)"; }

// "IN -> OUT: " begins the line of a file that was run.
inline std::string RunHead(const std::string& input, const std::string& output)
{
    return input + " -> " + output + ": ";
}
inline std::string Converted(const std::string& input, const std::string& output, bool decoding, int32_t frames)
{
    return RunHead(input, output) + (decoding ? "decoded " : "encoded ") + std::to_string(frames) + " frames";
}
inline std::string StoppedAfter(const std::string& input, const std::string& output, int32_t done, int32_t total)
{
    return RunHead(input, output) + "stopped after " + std::to_string(done) + " of " + std::to_string(total) +
           " frames";
}
inline std::string BrokenOffAt(const std::string& input, const std::string& output, int32_t frame, int32_t total)
{
    return RunHead(input, output) + "broken off at frame " + std::to_string(frame) + " of " + std::to_string(total);
}
inline std::string EndedAfter(const std::string& input, const std::string& output, int32_t done, int32_t total)
{
    return RunHead(input, output) + "ended after " + std::to_string(done) + " of " + std::to_string(total) +
           " frames";
}
// Added to the line of a salvage run: the frames that became silent frames.
inline std::string Concealed(const std::string& ranges, int32_t count, int32_t total)
{
    return ", concealed frames " + ranges + " (" + std::to_string(count) + " of " + std::to_string(total) + ")";
}
// A run that raised: before its first frame, at a frame, or when its
// output was completed after the last one.
inline std::string Failed(const std::string& input, const std::string& output)
{
    return RunHead(input, output) + "failed";
}
inline std::string FailedAtFrame(const std::string& input, const std::string& output, int32_t frame)
{
    return Failed(input, output) + " at frame " + std::to_string(frame);
}
inline std::string FailedWhenCompleted(const std::string& input, const std::string& output)
{
    return Failed(input, output) + " when the output was completed";
}

// Added to the line of a run whose output was not kept: the destination is
// as it was.
inline constexpr const char* NothingWritten = ", nothing written";
// A decode broken off in mid-track beside an output that was there before.
inline std::string ExistingOutputKept(const std::string& output)
{
    return std::string(NothingWritten) + ": " + output + " is kept as it was (--salvage decodes past the damage)";
}
inline std::string NoFrame(const std::string& input, const std::string& output)
{
    return RunHead(input, output) + "no frame to convert";
}
inline std::string NoFrameToConvert(const std::string& input, const std::string& output)
{
    return NoFrame(input, output) + NothingWritten;
}

// The output of "-o -", as result lines name it.
inline constexpr const char* StandardOutput = "standard output";
// A decode to standard output whose reader closed the pipe.
inline std::string ReaderClosedAt(const std::string& input, int32_t frame, int32_t total)
{
    return RunHead(input, StandardOutput) + "stopped at frame " + std::to_string(frame) + " of " +
           std::to_string(total) + ", the reader closed the pipe";
}

// A result line as shown: control characters in names cannot garble the
// terminal or split the line, they are shown as \xNN.
inline std::string ShownLine(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string shown;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            shown += "\\x";
            shown += hex[c >> 4];
            shown += hex[c & 15];
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

// ---- stderr: the tool's own lines

// "Error: FILE: reason".
inline std::string ErrorAbout(const std::string& input, const std::string& reason)
{
    return "Error: " + input + ": " + reason;
}
inline std::string CannotReadInput(const std::string& reason)
{
    return "cannot read the input: " + reason;
}
inline std::string CannotReadFragment(const std::string& fragment, const std::string& reason)
{
    return "cannot read its fragment " + fragment + ": " + reason;
}
inline constexpr const char* OutputReplacesInput = "the output would replace the input";
inline std::string OutputNeverReplaced(const std::string& output, const std::string& why)
{
    return "the output " + output + " " + why + "; it is never replaced";
}
inline std::string CannotMakeOutputDirectory(const std::string& reason)
{
    return "cannot make the output directory " + reason;
}
inline std::string CannotMoveIntoPlace(const std::string& output, const std::string& reason)
{
    return ErrorAbout(output, "cannot move the output into place: " + reason);
}
inline std::string FrameNotValid(const std::string& input, int32_t frame, int32_t total)
{
    return ErrorAbout(input, "frame " + std::to_string(frame) + " is not a valid frame; the track has " +
                                 std::to_string(total) + " frames");
}
inline std::string NotOverwrittenNoClobber(const std::string& name)
{
    return name + " exists: not overwritten (--no-clobber)";
}
inline std::string NotOverwrittenNoTerminal(const std::string& name)
{
    return name + " exists: not overwritten, there is no terminal to ask (-f overwrites)";
}
// Folder inputs: one that could not be listed ("music/old: Permission
// denied"), and directories that gave no file.
inline std::string CannotListDirectory(const std::string& error)
{
    return "Error: cannot list the directory " + error;
}
inline std::string DirectoriesHoldNothing(bool waveFiles, bool recursive)
{
    return std::string("Error: the directories given hold no ") + (waveFiles ? "WAVE files (.WAV)" : "tracks (.TRK)") +
           (recursive ? "" : "; -r also searches their subdirectories");
}
inline constexpr const char* StdoutNeedsOneTrack =
    "-: standard output takes the decoded WAVE stream of one track (.TRK); an encode or more than one input "
    "needs output files";
inline std::string CannotWriteFlac(const std::string& name, const std::string& reason)
{
    return "cannot write the FLAC file " + name + ": " + reason;
}
// Beside the warning that a decode's WAVE file would pass 4 GB.
inline constexpr const char* FlacHasNoSizeLimit =
    "A FLAC file has no such limit: decode to FLAC with --flac (or -o NAME.flac)";
inline std::string NoDataChunk(const std::string& name)
{
    return ErrorAbout(name, "no \"data\" chunk before the end of the file or a \"LIST\" chunk");
}

// ---- stderr: questions on the terminal

inline constexpr const char* AnswerYesNoCancel = " [y]es, [n]o: another name, [c]ancel: ";
inline constexpr const char* AnswerYesNo = " [y]es, [n]o: ";
inline std::string NewNamePrompt(const std::string& extension)
{
    return "New name for the " + extension + " file (empty: cancel): ";
}
inline std::string DirectoryMissing(const std::string& dir) { return "Error: the directory " + dir + " does not exist"; }
inline std::string ReplacePrompt(const std::string& name)
{
    return "Confirm: " + name + " exists. Replace it? [y]es, [n]o: ";
}

} // namespace nax::CliMessages
