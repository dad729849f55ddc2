/*
 * Connects the tests to the operating system: scratch directories, whole-file reads and writes,
 * child processes and a file-size limit. Run hands a command to the shell and collects its output;
 * HaveProgram and RunProgram are built on it, the latter also using MakeTempDir and ReadFile to
 * capture standard error. SpawnQuiet and InterruptWhenFileGrows form a pair, the first returning
 * the process id that the second signals and reaps.
 */
#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <sys/resource.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace naxtest {

void RecordingUserInterface::NoAnswer(const std::string& what)
{
    // The base class records the question first; the failure added next is non-fatal, so the test
    // goes on with a cancel answer.
    ScriptedUserInterface::NoAnswer(what);
    ADD_FAILURE() << "unanswered " << (what == "save dialog" ? what : "question: " + what);
}

std::string MakeTempDir(const std::string& hint)
{
    static std::atomic<int> counter{0};
    const char* base = std::getenv("NAX_TEST_TMP");
    std::filesystem::path root = base ? base : std::filesystem::temp_directory_path() / "nax-tests";
    std::filesystem::create_directories(root);
    // The process id separates test programs running in parallel, the counter the calls within
    // one.
    std::string name = hint + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    for (char& c : name)
        if (c == '/' || c == ' ')
            c = '_';
    std::filesystem::path dir = root / name;
    // Process ids are reused, so a directory of this name may remain from an earlier run.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string() + "/";
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string CoefficientFile()
{
    return std::string(NAX_BINARY_DIR) + "/bin/NAXFIR.COF";
}

std::string SourceDir()
{
    return std::string(NAX_SOURCE_DIR) + "/";
}

int Run(const std::string& command, std::string* output)
{
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    size_t n;
    // Reads to the end even when output is null, so the command cannot block on a full pipe.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        if (output)
            output->append(buf, n);
    int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveProgram(const std::string& name)
{
    return Run("command -v " + name + " >/dev/null 2>&1") == 0;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes)
{
    // Ignored before the limit is set, because the signal's default action would end the process.
    OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    OldCurrent = old.rlim_cur;
    OldMaximum = old.rlim_max;
    rlimit lim = old;
    // Only the soft limit is lowered; with the hard limit untouched, the destructor can raise it
    // back without privileges.
    lim.rlim_cur = static_cast<rlim_t>(bytes);
    Active = ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit old {};
    old.rlim_cur = static_cast<rlim_t>(OldCurrent);
    old.rlim_max = static_cast<rlim_t>(OldMaximum);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, OldHandler);
}

int SpawnQuiet(const std::vector<std::string>& args, const std::string& stdoutPath)
{
    std::vector<std::string> copies = args;
    // The pointers stay valid because copies is not changed after this loop.
    std::vector<char*> argv;
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? static_cast<int>(pid) : -1;
}

int InterruptWhenFileGrows(int pid, const std::string& path, uint64_t minBytes, int timeoutSeconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    std::error_code ec;
    // Existence is tested first because file_size reports the largest value for a missing file,
    // which would end the wait at once. On timeout the signal is sent all the same.
    while (std::chrono::steady_clock::now() < deadline &&
           (!std::filesystem::exists(path, ec) || std::filesystem::file_size(path, ec) < minBytes))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(pid, SIGINT);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        // A single quote cannot stand inside single quotes, so it closes them, adds an escaped one
        // and reopens them: it's becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

ProgramResult RunProgram(const std::string& program, const std::string& args, const std::string& dir, int limitKiB,
                         const std::string& env)
{
    ProgramResult r;
    std::string errDir = MakeTempDir("program-err");
    std::string err = errDir + "stderr.txt";
    std::string command =
        "exec " + (env.empty() ? "" : "env " + env + " ") + Quote(program) + " " + args + " </dev/null 2>" + Quote(err);
    // bash counts ulimit -f in units of 1024 bytes. Both settings must precede exec, which
    // replaces the shell; the ignored signal and the limit carry over to the program.
    if (limitKiB > 0)
        command = "trap '' XFSZ; ulimit -f " + std::to_string(limitKiB) + "; " + command;
    // The command is quoted once more for the outer shell that popen starts, which strips that
    // layer and leaves the inner quotes to bash.
    r.Code = Run("cd " + Quote(dir) + " && bash -c " + Quote(command), &r.Out);
    std::vector<uint8_t> e = ReadFile(err);
    r.Err.assign(e.begin(), e.end());
    std::error_code ec;
    std::filesystem::remove_all(errDir, ec);
    return r;
}

} // namespace naxtest
