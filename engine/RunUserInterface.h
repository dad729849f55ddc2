// The user interface as the helper threads of a run see it. A run that
// reads ahead on another thread must not show anything from there, nor
// earlier than the run itself would: what such a thread shows is held,
// under the number of the frame it was working on, until the run's own
// thread reaches that frame and shows it then. Calls from the run's own
// thread, and all calls while no run holds, go straight through.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/UserInterface.h"

namespace nax {

class TRunUserInterface : public TUserInterface {
public:
    explicit TRunUserInterface(TUserInterface& ui) : Real(ui) {}

    // From now on calls from other threads than this one are held.
    void Hold();
    // Calls go straight through again; what is still held is dropped.
    void Release();
    // The frame (counted from 0) that what the calling helper thread shows
    // from now on belongs to.
    void SetFrame(int64_t frame) { Frame.store(frame, std::memory_order_relaxed); }
    // Shows, in order, what was held for frames up to `frame`. Called by
    // the run's own thread before it handles that frame.
    void ShowHeldUpTo(int64_t frame);

    TModalResult MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons) override;
    std::optional<std::string> SaveDialog(const TSaveDialogRequest& request) override;
    void ProcessMessages() override;
    void MessageBeep() override;
    TModalResult AskOverwrite(const std::string& fileName) override;

private:
    bool Holding() const;

    struct THeld {
        int64_t Frame;
        bool Beep;
        std::string Message;
        TMsgDlgType Type;
        TMsgDlgButtons Buttons;
    };

    TUserInterface& Real;
    std::thread::id Owner;
    bool Active = false;
    std::atomic<int64_t> Frame{0};
    std::mutex Lock;
    std::vector<THeld> Held;
    std::atomic<bool> AnyHeld{false};
};

} // namespace nax
