// The two jobs of the command-line tool.
#pragma once

#include <string>
#include <vector>

#include "ConsoleUserInterface.h"
#include "engine/FileKind.h"
#include "platform/Exceptions.h"

namespace nax {

class TZelkConvertor;

// "Error: " and the message of a failure, with the file named first unless
// the message names it already.
std::string FailureText(const std::string& fileName, const std::string& message);
// The same for a failure raised, with the system's reason after its message
// where a system call failed ("No space left on device").
std::string FailureText(const std::string& fileName, const Exception& failure);
// A length of audio as M:SS.mmm, or H:MM:SS.mmm from an hour on.
std::string Duration(double seconds);
// ", concealed frames ..." after the result line of a salvage decode that
// concealed any; empty otherwise.
std::string ConcealedText(const TZelkConvertor& conv);

// What each file holds, on stdout. Returns the exit code: 0 when every file
// could be read, 1 otherwise.
int ShowInfo(const std::vector<std::string>& files, TConsoleUserInterface& ui);
// The same as one JSON array, one object per file; an error as an object
// with "error". Exit code as ShowInfo.
int ShowInfoJson(const std::vector<std::string>& files, TConsoleUserInterface& ui);

struct TConvertOptions {
    std::vector<std::string> Files;
    std::string Output; // for one input only
    // When not empty, the output of each file of Files (same index); an
    // empty entry leaves that file's output beside it.
    std::vector<std::string> Outputs;
    int Bits = 16;
    bool Mono = false;
    bool Flac = false; // decodes to NAME.flac instead of NAME.WAV
    bool Adaptive = false;
    int Jobs = 1; // threads in all
    // Decode past damage: frames that cannot be used become silent frames.
    bool Salvage = false;
};

// Checks every file, then converts one after another; one result line per
// file on stdout. Returns 0 when every file was converted, 1 otherwise.
int ConvertFiles(const TConvertOptions& options, TConsoleUserInterface& ui);

// Decodes the one track of options.Files to standard output as a WAVE
// stream whose header carries the sizes of the whole track; result lines
// on stderr. Returns 0 when the whole track was written, 1 otherwise (a stop
// by a signal is told by the caller).
int DecodeToStdout(const TConvertOptions& options, TConsoleUserInterface& ui);

struct TCheckOptions {
    std::vector<std::string> Files;
    bool Recursive = false;
    bool Json = false;
    int Jobs = 1;
};

// Reads every track completely and writes nothing; one line (or one JSON
// object) per track on stdout in input order, a summary on stderr. Returns
// 0 when every track is sound, 1 otherwise.
int CheckFiles(const TCheckOptions& options, TConsoleUserInterface& ui);

} // namespace nax
