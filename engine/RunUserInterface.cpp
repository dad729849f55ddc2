/*
 * Passes user-interface calls straight to the real interface, except those made while holding is
 * on by a thread other than the one that called Hold. Boxes and beeps from such threads are queued
 * with the current frame number, and ShowHeldUpTo replays them later. Release drops whatever is
 * still queued, so the last messages must be shown before it.
 */
#include "engine/RunUserInterface.h"

#include <algorithm>

namespace nax {

void TRunUserInterface::Hold()
{
    std::lock_guard<std::mutex> guard(Lock);
    Owner = std::this_thread::get_id();
    Active = true;
    Held.clear();
    AnyHeld.store(false);
}

void TRunUserInterface::Release()
{
    std::lock_guard<std::mutex> guard(Lock);
    Active = false;
    Held.clear();
    AnyHeld.store(false);
}

bool TRunUserInterface::Holding() const
{
    // Active and Owner change only while no helper thread runs.
    return Active && std::this_thread::get_id() != Owner;
}

void TRunUserInterface::ShowHeldUpTo(int64_t frame)
{
    // Skips the lock when nothing is queued; a message queued just after this load waits for the
    // next call.
    if (!AnyHeld.load(std::memory_order_acquire))
        return;
    std::vector<THeld> due;
    {
        std::lock_guard<std::mutex> guard(Lock);
        // Stable, so messages keep their queued order: with frames 3, 7, 5 held and frame 5 given,
        // 3 and 5 are shown and 7 stays.
        auto firstLater = std::stable_partition(Held.begin(), Held.end(),
                                                [frame](const THeld& h) { return h.Frame <= frame; });
        due.assign(Held.begin(), firstLater);
        Held.erase(Held.begin(), firstLater);
        AnyHeld.store(!Held.empty(), std::memory_order_release);
    }
    // Shown with the lock released, or an open box would block helper threads that queue messages.
    for (const THeld& h : due) {
        if (h.Beep)
            Real.MessageBeep();
        else
            Real.MessageDlg(h.Message, h.Type, h.Buttons);
    }
}

TModalResult TRunUserInterface::MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons)
{
    if (!Holding())
        return Real.MessageDlg(message, type, buttons);
    std::lock_guard<std::mutex> guard(Lock);
    Held.push_back({Frame.load(std::memory_order_relaxed), false, message, type, buttons});
    AnyHeld.store(true, std::memory_order_release);
    // Only boxes without a question are ever shown from a helper thread.
    return TModalResult::mrOk;
}

std::optional<std::string> TRunUserInterface::SaveDialog(const TSaveDialogRequest& request)
{
    if (!Holding())
        return Real.SaveDialog(request);
    return std::nullopt;
}

void TRunUserInterface::ProcessMessages()
{
    if (!Holding())
        Real.ProcessMessages();
}

void TRunUserInterface::MessageBeep()
{
    if (!Holding()) {
        Real.MessageBeep();
        return;
    }
    std::lock_guard<std::mutex> guard(Lock);
    Held.push_back({Frame.load(std::memory_order_relaxed), true, "", TMsgDlgType::mtInformation, mbOK});
    AnyHeld.store(true, std::memory_order_release);
}

TModalResult TRunUserInterface::AskOverwrite(const std::string& fileName)
{
    if (!Holding())
        return Real.AskOverwrite(fileName);
    // ConfirmOverwrite turns this answer into an empty name, so no existing file is chosen
    // unasked.
    return TModalResult::mrCancel;
}

} // namespace nax
