// The desktop program's side of the user-interface interface: the engine's
// message boxes, save dialog, message processing and beep, plus the open
// dialog, the titled save dialog and modal forms the windows need. Every
// window shows its dialogs only through this interface, so the tests can
// answer them without a screen.
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/UserInterface.h"

class QDialog;
class QRect;
class QSize;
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

    // A message box with a second text under the message: the system's
    // reason for a failure. Without a detail it is MessageDlg.
    virtual TModalResult MessageDlgWithDetail(const std::string& message, const std::string& detail,
                                              TMsgDlgType type, TMsgDlgButtons buttons)
    {
        (void)detail;
        return MessageDlg(message, type, buttons);
    }

    std::optional<std::string> SaveDialog(const TSaveDialogRequest& request) override
    {
        return SaveDialogTitled(request, std::string());
    }
};

// The system's reason recorded with a failure ("No space left on device"),
// empty when it records none.
std::string SystemReasonOf(const std::exception& failure);

// The real thing: Qt message boxes and file dialogs, the Qt event loop and
// the system beep.
class TQtUserInterface : public TAppUserInterface {
public:
    TModalResult MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons) override;
    TModalResult MessageDlgWithDetail(const std::string& message, const std::string& detail, TMsgDlgType type,
                                      TMsgDlgButtons buttons) override;
    std::optional<std::string> SaveDialogTitled(const TSaveDialogRequest& request,
                                                const std::string& title) override;
    std::vector<std::string> OpenDialog(const TOpenDialogRequest& request) override;
    TModalResult ShowModal(QDialog& dialog) override;
    std::optional<std::string> FolderDialog(const std::string& title) override;
    // Lets the window system's pending messages be processed, at most once
    // in ProcessInterval: a run calls this after every frame, and tens of
    // thousands of frames a second need no more than a few hundred passes
    // of the event loop to keep the window responsive and its labels drawn.
    void ProcessMessages() override;
    void MessageBeep() override;

    static constexpr std::chrono::milliseconds ProcessInterval{2};

private:
    std::chrono::steady_clock::time_point LastProcessed{};
};

// "Tracks And Waves|*.TRK;*.WAV|..." as Qt name filters
// ("Tracks And Waves (*.TRK *.WAV)", ...).
std::vector<std::string> QtNameFilters(const std::string& filter);

// The open dialog's name filters: the request's, then "All Files (*)", so
// that a file of any type can be chosen (and refused with its message).
std::vector<std::string> OpenDialogNameFilters(const TOpenDialogRequest& request);

// The least width of a message box that shows its caption whole in the
// window's title bar beside the frame's buttons.
int MessageBoxMinimumWidth(const std::string& caption, const std::string& message);

// The size the open dialog asks for: room for its name, size, type and
// date columns; never more than the available area.
QSize OpenDialogSize(const QRect& available);

} // namespace nax
