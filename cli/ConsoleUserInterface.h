// The user interface of the command-line tool: messages on stderr with
// their caption, the overwrite question on a terminal (or the answer the
// options give), progress on a terminal, and Ctrl+C as the Stop button.
#pragma once

#include <chrono>
#include <string>

#include "platform/UserInterface.h"

namespace nax {

class TZelkConvertor;

enum class TOverwritePolicy {
    opAsk,       // ask on the terminal
    opForce,     // -f: overwrite without asking
    opNever,     // -n: never overwrite
    opNoTerminal // nobody to ask: never overwrite, and say so
};

// One line of progress on stderr, rewritten in place.
class TProgressLine {
public:
    bool Enabled = false;
    void Start(const std::string& name, int32_t frames);
    void Update(int32_t frame);
    void Clear();

private:
    std::string Name;
    int32_t Frames = 0;
    bool Shown = false;
    std::chrono::steady_clock::time_point Started;
    std::chrono::steady_clock::time_point LastShown;
};

class TConsoleUserInterface : public TUserInterface {
public:
    TModalResult MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons) override;
    // The overwrite question as the options answer it (-f, -n, no
    // terminal), otherwise asked on the terminal.
    TModalResult AskOverwrite(const std::string& fileName) override;
    std::optional<std::string> SaveDialog(const TSaveDialogRequest& request) override;
    // Turns a Ctrl+C that arrived since the last call into the converter's
    // stop request.
    void ProcessMessages() override;
    void MessageBeep() override {}

    // Installs the handler that makes SIGINT, SIGTERM, SIGHUP and SIGPIPE
    // stop the run between two frames (a third one ends the program at once).
    static void InstallInterruptHandler();
    // The first of those signals that arrived; 0 when none did.
    static int StopSignal();
    static bool CanAsk();

    // A line of the tool's own on stderr, with the progress line out of the way.
    virtual void Say(const std::string& text);
    // A result line on stdout, likewise.
    virtual void Print(const std::string& line);

    TOverwritePolicy Overwrite = TOverwritePolicy::opNoTerminal;
    TZelkConvertor* Convertor = nullptr;
    TProgressLine Progress;
    bool StopRequested = false;
    // Error boxes shown so far: a fault one of them reported needs no
    // line of the tool's own.
    int ErrorsShown = 0;
    // The input being checked or converted: a box shown meanwhile names it
    // first ("Error: A.TRK: Cannot process jointly coded stereo mode")
    // unless its text names it already, so that every line of a batch
    // tells which file it is about. Empty: the box as it is.
    std::string CurrentFile;

protected:
    // The line a box (no question) is shown as.
    std::string BoxLine(const std::string& message, TMsgDlgType type) const;

private:
    // A line read from the terminal; nothing at its end or on Ctrl+C.
    std::optional<std::string> ReadAnswer(const std::string& prompt);
    // A question with Yes and No (and Cancel) answered on the terminal.
    TModalResult Ask(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons);
    void CheckInterrupt();
};

} // namespace nax
