// The desktop program's side of the user-interface interface: the engine's
// message boxes, save dialog, message processing and beep, plus the open
// dialog, the titled save dialog and modal forms the windows need. Every
// window shows its dialogs only through this interface, so the tests can
// answer them without a screen.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/UserInterface.h"

class QDialog;
class QWidget;

namespace nax {

// The open dialog's settings. Filter alternates description and pattern
// with '|' ("Wave Files [*.WAV]|*.WAV"); several patterns are joined by ';'.
struct TOpenDialogRequest {
    std::string Title;
    std::string Filter;
    int FilterIndex = 1;       // 1-based, as the filter's pairs count
    std::string InitialDir;    // empty: the platform's default folder
    bool AllowMultiSelect = false;
    bool FileMustExist = true;
    bool PathMustExist = true;
};

class TAppUserInterface : public TUserInterface {
public:
    // The chosen files with their full paths, in the dialog's order; empty
    // when cancelled.
    virtual std::vector<std::string> OpenDialog(const TOpenDialogRequest& request) = 0;
    // The save dialog with a caption of its own (empty: the platform's).
    virtual std::optional<std::string> SaveDialogTitled(const TSaveDialogRequest& request,
                                                        const std::string& title) = 0;
    // Shows a form modally and returns how it was closed (mrOk or mrCancel).
    virtual TModalResult ShowModal(QDialog& dialog) = 0;
    // A folder chosen in the folder dialog; nothing when cancelled (or when
    // this interface has no such dialog).
    virtual std::optional<std::string> FolderDialog(const std::string& title) { (void)title; return std::nullopt; }

    std::optional<std::string> SaveDialog(const TSaveDialogRequest& request) override
    {
        return SaveDialogTitled(request, std::string());
    }
};

// The real thing: Qt message boxes and file dialogs, the Qt event loop and
// the system beep.
class TQtUserInterface : public TAppUserInterface {
public:
    TModalResult MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons) override;
    std::optional<std::string> SaveDialogTitled(const TSaveDialogRequest& request,
                                                const std::string& title) override;
    std::vector<std::string> OpenDialog(const TOpenDialogRequest& request) override;
    TModalResult ShowModal(QDialog& dialog) override;
    std::optional<std::string> FolderDialog(const std::string& title) override;
    void ProcessMessages() override;
    void MessageBeep() override;
};

// "Tracks And Waves|*.TRK;*.WAV|..." as Qt name filters
// ("Tracks And Waves (*.TRK *.WAV)", ...).
std::vector<std::string> QtNameFilters(const std::string& filter);

} // namespace nax
