// Everything engine code shows to or asks of the user goes through this one
// interface: modal message boxes, the save-name question, processing pending
// messages between frames, and the beep. The desktop program, the
// command-line tool and the tests each provide their own.
#pragma once

#include <optional>
#include <string>

namespace nax {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };

// Button sets are or-ed together.
enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
using TMsgDlgButtons = unsigned;

enum class TModalResult { mrNone, mrOk, mrCancel, mrYes, mrNo };

// "Warning", "Error", "Information" or "Confirm".
const char* MsgDlgCaption(TMsgDlgType type);

// "Overwrite NAME?": the text of the overwrite question's box.
std::string OverwriteQuestion(const std::string& fileName);

// The one question of the save dialog: which name to save under.
struct TSaveDialogRequest {
    std::string Filter;      // "Wave file|*.WAV" or "NAX Track|*.TRK"
    std::string DefaultExt;  // "WAV" or "TRK"
    std::string FileName;    // initial name, without directory
    std::string InitialDir;  // folder to start in; empty: the platform's choice
    bool OverwritePrompt = true;
    bool NoChangeDir = true;
    bool PathMustExist = true;
};

class TUserInterface {
public:
    virtual ~TUserInterface() = default;

    // A modal message box of the given kind with the given buttons; returns
    // the button chosen.
    virtual TModalResult MessageDlg(const std::string& message, TMsgDlgType type,
                                    TMsgDlgButtons buttons) = 0;

    // The save dialog; the chosen file name, or nothing when cancelled.
    virtual std::optional<std::string> SaveDialog(const TSaveDialogRequest& request) = 0;

    // Lets pending messages (button presses, repaints, a stop request) be
    // handled. Called between frames of a run.
    virtual void ProcessMessages() = 0;

    // The default system beep.
    virtual void MessageBeep() = 0;

    // The question before an existing output file is replaced, with the
    // buttons Yes, No and Cancel: mrYes replaces it, mrNo asks for another
    // name (the save dialog follows), anything else gives up the file. The
    // name is the output's full name as the run would write it. Shown as
    // the confirmation box OverwriteQuestion(fileName) unless an interface
    // asks in its own way.
    virtual TModalResult AskOverwrite(const std::string& fileName);

    // Shorthands for the one-button boxes the engine uses.
    void ShowError(const std::string& message) { MessageDlg(message, TMsgDlgType::mtError, mbOK); }
    void ShowWarning(const std::string& message) { MessageDlg(message, TMsgDlgType::mtWarning, mbOK); }
};

} // namespace nax
