// The console of one file of a batch that runs beside others on a thread of
// its own. Nothing is shown from that thread: its lines (stderr and result
// lines alike) are kept, in the order they came, until the batch prints
// them in the order of the files. Nobody can be asked anything while files
// run side by side, so a question gets the answer "no"; the batch's stop
// request reaches the file's converter between two frames.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "ConsoleUserInterface.h"

namespace nax {

class TFileConsole : public TConsoleUserInterface {
public:
    // A kept line: on stdout (a result line) or on stderr.
    struct TLine {
        bool Result = false;
        std::string Text;
    };

    // stop: set by the batch when every running file is to stop.
    explicit TFileConsole(const std::atomic<bool>& stop) : Stop(stop) {}

    TModalResult MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons) override;
    TModalResult AskOverwrite(const std::string& fileName) override;
    std::optional<std::string> SaveDialog(const TSaveDialogRequest&) override { return std::nullopt; }
    void ProcessMessages() override;
    void Say(const std::string& text) override;
    void Print(const std::string& line) override;

    // The lines kept since the last call, in their order.
    std::vector<TLine> TakeLines();

    // The frame the run has finished, for the batch's progress.
    std::atomic<int32_t> Frame{0};

private:
    const std::atomic<bool>& Stop;
    std::mutex Lock;
    std::vector<TLine> Lines;
};

} // namespace nax
