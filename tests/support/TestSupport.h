// Helpers shared by the test programs: a user interface that records what
// was shown and answers from a script, scratch directories, small file
// helpers and access to the external programs used as oracles.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ScriptedUserInterface.h"
#include "platform/UserInterface.h"

namespace naxtest {

// The scripted user interface of the engine-side tests: every question
// without an answer in its script fails the test at once.
class RecordingUserInterface : public ScriptedUserInterface<nax::TUserInterface> {
protected:
    void NoAnswer(const std::string& what) override;
};

// A fresh empty directory for one test, with a trailing '/'.
std::string MakeTempDir(const std::string& hint = "t");

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);
std::vector<uint8_t> ReadFile(const std::string& path);

// The coefficient file made by the build.
std::string CoefficientFile();
std::string SourceDir(); // the project's source tree, with trailing '/'

// Runs a shell command; returns its exit status and fills output when given.
int Run(const std::string& command, std::string* output = nullptr);
// True when the program is on PATH.
bool HaveProgram(const std::string& name);
// Skips the test when an oracle program is missing, unless
// NAX_REQUIRE_ORACLES is set, in which case the test fails.
#define NAX_REQUIRE_PROGRAM(name)                                                         \
    do {                                                                                  \
        if (!::naxtest::HaveProgram(name)) {                                              \
            if (::getenv("NAX_REQUIRE_ORACLES"))                                          \
                FAIL() << name << " is required but not installed";                      \
            GTEST_SKIP() << name << " not installed";                                     \
        }                                                                                 \
    } while (0)

// Limits the size of every file this process writes, for the time of a
// scope; the signal the limit raises is ignored, so writes come up short
// as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Active = false;

private:
    uint64_t OldCurrent = 0;
    uint64_t OldMaximum = 0;
    void (*OldHandler)(int) = nullptr;
};

// Starts a program (args[0] is its path) in the background with standard
// input from /dev/null, standard output into stdoutPath and standard error
// discarded; returns its process id, or -1 when it cannot be started.
int SpawnQuiet(const std::vector<std::string>& args, const std::string& stdoutPath);

// Waits (at most timeoutSeconds) until the file has grown to minBytes, then
// sends the process SIGINT, as Ctrl+C does, and waits for it to end.
// Returns its exit code, or -1 when a signal ended it.
int InterruptWhenFileGrows(int pid, const std::string& path, uint64_t minBytes, int timeoutSeconds);

// Shell-quotes a path.
std::string Quote(const std::string& s);

// What a program run left: its exit status (-1 when a signal ended it) and
// everything it wrote to standard output and standard error.
struct ProgramResult {
    int Code = -1;
    std::string Out;
    std::string Err;
};

// Runs a program in dir with the arguments (shell text, quoted by the
// caller; redirections allowed), standard input from /dev/null so that there
// is never a terminal. limitKiB > 0 limits the size of every file it writes
// (SIGXFSZ ignored, so writes beyond the limit fail as on a full file
// system); env holds variable settings put before the command ("NAME=value
// ..."). Standard error is collected outside dir.
ProgramResult RunProgram(const std::string& program, const std::string& args, const std::string& dir,
                         int limitKiB = 0, const std::string& env = "");

#ifdef NAXCONV_PATH
// The built naxconv (test programs that depend on it get NAXCONV_PATH).
inline ProgramResult Naxconv(const std::string& args, const std::string& dir, int limitKiB = 0,
                             const std::string& env = "")
{
    return RunProgram(NAXCONV_PATH, args, dir, limitKiB, env);
}
#endif

} // namespace naxtest
