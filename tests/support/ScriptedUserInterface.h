// A user interface for tests that records every box, save dialog, beep and
// message-processing step and answers from a script, with no screen. The
// engine tests use it as naxtest::RecordingUserInterface (TestSupport.h),
// the window tests build apptest::TScriptedUI on it for the desktop
// program's wider interface; Base is the interface class to implement.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/UserInterface.h"

namespace naxtest {

struct ShownMessage {
    std::string Text;
    nax::TMsgDlgType Type;
    nax::TMsgDlgButtons Buttons;
};

template <class Base = nax::TUserInterface>
class ScriptedUserInterface : public Base {
public:
    // A box with only an OK button takes no answer and returns mrOk. A
    // question takes the next of Answers; with none left it returns mrOk
    // when it has an OK button, else it is unanswered and returns mrCancel.
    nax::TModalResult MessageDlg(const std::string& message, nax::TMsgDlgType type,
                                 nax::TMsgDlgButtons buttons) override
    {
        Messages.push_back({message, type, buttons});
        if (buttons == nax::mbOK)
            return nax::TModalResult::mrOk;
        if (!Answers.empty()) {
            nax::TModalResult a = Answers.front();
            Answers.pop_front();
            return a;
        }
        if (buttons & nax::mbOK)
            return nax::TModalResult::mrOk;
        NoAnswer(message);
        return nax::TModalResult::mrCancel;
    }

    std::optional<std::string> SaveDialog(const nax::TSaveDialogRequest& request) override
    {
        return AnswerSave(request, std::string());
    }

    // Counts, lets the front end process its events (PumpEvents), then calls
    // OnProcessMessages, never again from inside itself.
    void ProcessMessages() override
    {
        ++ProcessCount;
        PumpEvents();
        if (OnProcessMessages && !InHook) {
            InHook = true;
            OnProcessMessages();
            InHook = false;
        }
    }

    void MessageBeep() override { ++Beeps; }

    // The script.
    std::deque<nax::TModalResult> Answers;
    // Answers for the next save dialogs (nullopt = cancel).
    std::deque<std::optional<std::string>> SaveAnswers;
    // Called at every ProcessMessages (for example to request a stop).
    std::function<void()> OnProcessMessages;

    // The record.
    std::vector<ShownMessage> Messages;
    std::vector<nax::TSaveDialogRequest> SaveRequests;
    std::vector<std::string> SaveTitles; // the caption of each save dialog ("" for the platform's)
    std::vector<std::string> Unanswered; // questions and dialogs the script had no answer for
    int Beeps = 0;
    int ProcessCount = 0;

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> t;
        for (const ShownMessage& m : Messages)
            t.push_back(m.Text);
        return t;
    }
    int Count(const std::string& text) const
    {
        int n = 0;
        for (const ShownMessage& m : Messages)
            n += m.Text == text;
        return n;
    }
    bool Shown(const std::string& text) const { return Count(text) > 0; }

protected:
    std::optional<std::string> AnswerSave(const nax::TSaveDialogRequest& request, const std::string& title)
    {
        SaveRequests.push_back(request);
        SaveTitles.push_back(title);
        if (SaveAnswers.empty()) {
            NoAnswer("save dialog");
            return std::nullopt;
        }
        std::optional<std::string> a = SaveAnswers.front();
        SaveAnswers.pop_front();
        return a;
    }

    // A question or dialog the script has no answer for; recorded here, and
    // a front end's tests may fail on it at once.
    virtual void NoAnswer(const std::string& what) { Unanswered.push_back(what); }
    // The front end's own event processing (none here).
    virtual void PumpEvents() {}

private:
    bool InHook = false;
};

} // namespace naxtest
