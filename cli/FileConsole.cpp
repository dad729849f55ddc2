/*
 * Queues what a run says and prints under one mutex, so that another thread can take the lines
 * with TakeLines while the run goes on. Questions are answered at once from the buttons offered. A
 * stop travels the other way: ProcessMessages reads the shared flag and aborts the converter.
 */
#include "FileConsole.h"

#include "CliMessages.h"
#include "engine/Zelkcon.h"

namespace nax {

TModalResult TFileConsole::MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons)
{
    if (type == TMsgDlgType::mtError)
        ++ErrorsShown;
    Say(BoxLine(message, type));
    // A question with Yes or No is declined as Cancel if that button is offered, otherwise as No.
    if (type == TMsgDlgType::mtConfirmation && (buttons & (mbYes | mbNo)))
        return (buttons & mbCancel) ? TModalResult::mrCancel : TModalResult::mrNo;
    return (buttons & mbOK) ? TModalResult::mrOk : TModalResult::mrCancel;
}

TModalResult TFileConsole::AskOverwrite(const std::string& fileName)
{
    Say(CliMessages::NotOverwrittenNoTerminal(fileName));
    return TModalResult::mrCancel;
}

void TFileConsole::ProcessMessages()
{
    // StopRequested keeps the abort to one call, though the flag stays set.
    if (Stop.load(std::memory_order_relaxed) && !StopRequested) {
        StopRequested = true;
        if (Convertor)
            Convertor->AbortRun();
    }
}

void TFileConsole::Say(const std::string& text)
{
    std::lock_guard<std::mutex> hold(Lock);
    Lines.push_back({false, text});
}

void TFileConsole::Print(const std::string& line)
{
    std::lock_guard<std::mutex> hold(Lock);
    Lines.push_back({true, line});
}

std::vector<TFileConsole::TLine> TFileConsole::TakeLines()
{
    std::lock_guard<std::mutex> hold(Lock);
    std::vector<TLine> taken;
    taken.swap(Lines);
    return taken;
}

} // namespace nax
