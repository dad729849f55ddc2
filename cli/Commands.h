// The two jobs of the command-line tool.
#pragma once

#include <string>
#include <vector>

#include "ConsoleUserInterface.h"

namespace nax {

enum class TFileKind { fkTrack, fkWave, fkOther };

// The extension decides: ".TRK" a track, ".WAV" a WAVE file, in any case.
TFileKind KindOf(const std::string& fileName);
// The message for a file that is neither.
std::string WrongTypeMessage(const std::string& fileName);
// "Error: " and the message of a failure, with the file named first unless
// the message names it already.
std::string FailureText(const std::string& fileName, const std::string& message);

// What each file holds, on stdout. Returns the exit code: 0 when every file
// could be read, 1 otherwise.
int ShowInfo(const std::vector<std::string>& files, TConsoleUserInterface& ui);

struct TConvertOptions {
    std::vector<std::string> Files;
    std::string Output; // for one input only
    int Bits = 16;
    bool Mono = false;
    bool Adaptive = false;
};

// Checks every file, then converts one after another; one result line per
// file on stdout. Returns 0 when every file was converted, 1 otherwise.
int ConvertFiles(const TConvertOptions& options, TConsoleUserInterface& ui);

} // namespace nax
