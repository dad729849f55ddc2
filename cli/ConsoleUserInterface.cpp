/*
 * Connects the engine's message, question and progress calls to a terminal, with stderr carrying
 * all but the result lines. A stop signal only sets atomics; CheckInterrupt, reached from
 * ProcessMessages and after each terminal read, turns them into StopRequested and an abort of the
 * attached converter. Questions pass through ReadAnswer, which gives no value at the end of input
 * or after a stop, and its callers take that as a refusal. Whatever prints a line clears the
 * progress line first, and the next update draws it again.
 */
#include "ConsoleUserInterface.h"

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <unistd.h>

#include "CliMessages.h"
#include "engine/EngineMessages.h"
#include "engine/Zelkcon.h"
#include "platform/FileNames.h"

namespace nax {

namespace {

// Set by the signal handler, read between two frames. A signal handler can
// reach nothing else. The first stop signal is kept for the exit code.
// Lock-free atomics, as the handler may run on any thread of the program.
static_assert(std::atomic<int>::is_always_lock_free);
// Consumed by CheckInterrupt, while the two values below are never reset and so cover the whole
// process.
std::atomic<int> InterruptPending{0};
std::atomic<int> FirstStopSignal{0};
std::atomic<int> StopSignalCount{0};

extern "C" void OnStopSignal(int signal)
{
    // The exchange succeeds only while the stored value is 0, so a later signal cannot replace the
    // first.
    int none = 0;
    FirstStopSignal.compare_exchange_strong(none, signal);
    InterruptPending = 1;
    // A second Ctrl+C while the output is being finished is no reason to
    // break it off; a third one ends the program at once.
    if (++StopSignalCount >= 3) {
        // The signal being handled is blocked until this handler returns, so the raised one stays
        // pending and then meets the default action, which ends the process. The count covers all
        // the installed signals together.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

std::string FormatSeconds(double seconds)
{
    if (seconds < 0)
        seconds = 0;
    long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

} // namespace

void TProgressLine::Start(const std::string& name, int32_t frames)
{
    Name = name;
    Frames = frames;
    Shown = false;
    Started = std::chrono::steady_clock::now();
    // Set back by more than the 100 ms limit in Update, so the first update is drawn at once.
    LastShown = Started - std::chrono::seconds(1);
}

void TProgressLine::Update(int32_t frame)
{
    if (!Enabled)
        return;
    auto now = std::chrono::steady_clock::now();
    // The last frame passes the limit, so the line ends on the full count.
    if (now - LastShown < std::chrono::milliseconds(100) && frame < Frames)
        return;
    LastShown = now;
    int32_t total = Frames > 0 ? Frames : 1;
    // Multiplied in 64 bits, as frame * 100 leaves the 32-bit range above 21,474,836 frames.
    int percent = static_cast<int>(static_cast<int64_t>(frame) * 100 / total);
    if (percent > 100)
        percent = 100;
    double elapsed = std::chrono::duration<double>(now - Started).count();
    // Assumes the average speed so far: 10 s for 250 of 1000 frames gives 10 * 750 / 250 = 30 s
    // left. A frame past the total gives a negative value, which FormatSeconds shows as 0:00.
    double remaining = frame > 0 ? elapsed * (total - frame) / frame : 0;
    std::fprintf(stderr, "\r%s  frame %d of %d  %3d%%  %s left\033[K", Name.c_str(), frame, Frames, percent,
                 FormatSeconds(remaining).c_str());
    std::fflush(stderr);
    Shown = true;
}

void TProgressLine::Clear()
{
    // Without a line on screen no control sequence is written, which keeps redirected stderr free
    // of them when progress is disabled.
    if (Shown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        Shown = false;
    }
}

void TConsoleUserInterface::InstallInterruptHandler()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a question waiting at the terminal is interrupted too.
    action.sa_flags = 0;
    // Ctrl+C, a polite kill, a closed terminal, and a reader of stdout that
    // went away all stop between two frames.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        ::sigaction(signal, &action, nullptr);
}

int TConsoleUserInterface::StopSignal()
{
    return FirstStopSignal;
}

bool TConsoleUserInterface::CanAsk()
{
    // Prompts go to stderr and answers come from stdin; stdout may be redirected without
    // preventing a question.
    return ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO);
}

void TConsoleUserInterface::Say(const std::string& text)
{
    Progress.Clear();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

void TConsoleUserInterface::Print(const std::string& line)
{
    Progress.Clear();
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void TConsoleUserInterface::CheckInterrupt()
{
    // Reading and resetting in one step loses no signal that arrives in between, and each request
    // aborts the run once. StopRequested stays set, so later questions and files see the stop as
    // well.
    if (InterruptPending.exchange(0)) {
        StopRequested = true;
        if (Convertor)
            Convertor->AbortRun();
    }
}

void TConsoleUserInterface::ProcessMessages()
{
    CheckInterrupt();
}

std::optional<std::string> TConsoleUserInterface::ReadAnswer(const std::string& prompt)
{
    Progress.Clear();
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    std::string line;
    if (!std::getline(std::cin, line)) {
        // Without this the stream would stay failed and each later question would end unread.
        std::cin.clear();
        std::fputs("\n", stderr);
        CheckInterrupt();
        return std::nullopt;
    }
    // A stop that arrived while the line was typed voids the answer, even a complete one.
    CheckInterrupt();
    if (StopRequested)
        return std::nullopt;
    return line;
}

TModalResult TConsoleUserInterface::MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons)
{
    // Only a confirmation offering Yes or No waits for an answer; other boxes are printed and
    // answered here.
    if (type != TMsgDlgType::mtConfirmation || !(buttons & (mbYes | mbNo))) {
        if (type == TMsgDlgType::mtError)
            ++ErrorsShown;
        Say(BoxLine(message, type));
        if (message == EngineMessages::WaveTooLarge)
            Say(CliMessages::FlacHasNoSizeLimit);
        return (buttons & mbOK) ? TModalResult::mrOk : TModalResult::mrCancel;
    }
    return Ask(message, type, buttons);
}

std::string TConsoleUserInterface::BoxLine(const std::string& message, TMsgDlgType type) const
{
    std::string line = std::string(MsgDlgCaption(type)) + ": ";
    // Compares the bare file name, so for "music/A.TRK" a message mentioning "A.TRK" gets no
    // prefix.
    if (!CurrentFile.empty() && message.find(ExtractFileName(CurrentFile)) == std::string::npos)
        line += CurrentFile + ": ";
    return line + message;
}

TModalResult TConsoleUserInterface::AskOverwrite(const std::string& fileName)
{
    switch (Overwrite) {
    case TOverwritePolicy::opForce:
        return TModalResult::mrYes;
    case TOverwritePolicy::opNever:
        Say(CliMessages::NotOverwrittenNoClobber(fileName));
        // Cancel rather than No, because No stands for choosing another name, which would need a
        // further question.
        return TModalResult::mrCancel;
    case TOverwritePolicy::opNoTerminal:
        Say(CliMessages::NotOverwrittenNoTerminal(fileName));
        return TModalResult::mrCancel;
    case TOverwritePolicy::opAsk:
        break;
    }
    return Ask(OverwriteQuestion(fileName), TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel);
}

TModalResult TConsoleUserInterface::Ask(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons)
{
    bool withCancel = buttons & mbCancel;
    std::string prompt = std::string(MsgDlgCaption(type)) + ": " + message +
                         (withCancel ? CliMessages::AnswerYesNoCancel : CliMessages::AnswerYesNo);
    for (;;) {
        std::optional<std::string> answer = ReadAnswer(prompt);
        // No answer never counts as consent to overwrite.
        if (!answer)
            return withCancel ? TModalResult::mrCancel : TModalResult::mrNo;
        // Drops white space and case, so " YES " matches "yes"; anything unrecognised, an empty
        // line included, asks again.
        std::string a;
        for (char c : *answer)
            if (!std::isspace(static_cast<unsigned char>(c)))
                a += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (a == "y" || a == "yes")
            return TModalResult::mrYes;
        if (a == "n" || a == "no")
            return TModalResult::mrNo;
        if (withCancel && (a == "c" || a == "cancel"))
            return TModalResult::mrCancel;
    }
}

std::optional<std::string> TConsoleUserInterface::SaveDialog(const TSaveDialogRequest& request)
{
    if (Overwrite != TOverwritePolicy::opAsk)
        return std::nullopt;
    for (;;) {
        std::optional<std::string> answer = ReadAnswer(CliMessages::NewNamePrompt(request.DefaultExt));
        if (!answer || answer->empty())
            return std::nullopt;
        std::string name = *answer;
        // The converter puts the default extension on the name it is given.
        std::string used = ChangeFileExt(name, "." + request.DefaultExt);
        std::string dir = ExtractFilePath(ExpandFileName(used));
        std::error_code error;
        // The error_code overload does not throw; a directory that cannot be examined counts as
        // missing.
        if (request.PathMustExist && !std::filesystem::is_directory(dir, error)) {
            Say(CliMessages::DirectoryMissing(dir));
            continue;
        }
        if (request.OverwritePrompt && FileExists(used)) {
            std::optional<std::string> replace = ReadAnswer(CliMessages::ReplacePrompt(used));
            if (!replace)
                return std::nullopt;
            if (*replace != "y" && *replace != "yes" && *replace != "Y")
                continue;
        }
        // Returns the name as typed, although the checks above used the one with the default
        // extension: with "TRK", "new.wav" is checked as "new.TRK".
        return name;
    }
}

} // namespace nax
