/*
 * Shows the program's message boxes and file dialogs with Qt, turning the engine's requests and
 * plain strings into Qt's types and the user's answers back again. The free functions work out
 * filter lists, failure texts and sizes without showing anything, and the dialog methods build on
 * them. Dialogs are opened over the window DialogParent finds at that moment, and they block until
 * they are answered. The only state kept between calls is LastProcessed, which spaces out the
 * passes of the event loop.
 */
#include "app/AppUserInterface.h"

#include <algorithm>
#include <system_error>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QTreeView>

#include "app/Placement.h"

#include "platform/Exceptions.h"
#include "platform/FileNames.h"

namespace nax {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A modal dialog comes before the active window, so that a question asked from inside a dialog
// lies above it and not behind it. With neither, the result is null and Qt shows the dialog
// without a parent.
QWidget* DialogParent()
{
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr)
        w = QApplication::activeWindow();
    return w;
}

} // namespace

std::vector<std::string> QtNameFilters(const std::string& filter)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // The test is <= so that the part after the last bar is taken too, even when it is empty. An
    // empty filter gives one empty part, which the pairing below drops, so the result is an empty
    // list.
    while (start <= filter.size()) {
        size_t bar = filter.find('|', start);
        if (bar == std::string::npos)
            bar = filter.size();
        parts.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    std::vector<std::string> result;
    // Parts are taken two at a time; a last description without a pattern is left out.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns = parts[i + 1];
        // Qt parts the patterns within one filter by spaces: "*.TRK;*.WAV" becomes "*.TRK *.WAV".
        for (char& c : patterns)
            if (c == ';')
                c = ' ';
        result.push_back(parts[i] + " (" + patterns + ")");
    }
    return result;
}

std::vector<std::string> OpenDialogNameFilters(const TOpenDialogRequest& request)
{
    std::vector<std::string> filters = QtNameFilters(request.Filter);
    filters.push_back("All Files (*)");
    return filters;
}

std::string SystemReasonOf(const std::exception& failure)
{
    // The text comes from the error code alone, without the wording of the exception, because it
    // is shown as a second text below the program's own message.
    if (const auto* e = dynamic_cast<const std::system_error*>(&failure))
        return e->code().message();
    // Stream failures keep the error number of the call that failed.
    if (const auto* e = dynamic_cast<const EStreamError*>(&failure); e && e->Errno != 0)
        return std::generic_category().message(e->Errno);
    // An empty answer makes MessageDlgWithDetail leave out its second text.
    return std::string();
}

int MessageBoxMinimumWidth(const std::string& caption, const std::string& message)
{
    (void)message; // the box itself makes room for its text
    // The title bar's font is the window manager's: reckon with a bold
    // cut of the application's font, and with the icon and the three
    // buttons of the frame.
    QFont title = QApplication::font();
    title.setBold(true);
    // Four places of 32 pixels, 128 in all: one for the icon and three for the buttons.
    constexpr int FrameButtons = 4 * 32;
    return QFontMetrics(title).horizontalAdvance(Q(caption)) + FrameButtons;
}

// The wish is reckoned from the font, then cut to the screen, and the floor of 200 by 200 comes
// last, so it wins on a tiny area. On an available area of 1024 by 768 the dialog gets at most
// 1008 by 720.
QSize OpenDialogSize(const QRect& available)
{
    const QFontMetrics fm(QApplication::font());
    // A long name, "1023.99 KiB", "Wave Files [*.WAV]" and a date with time.
    const int columns = fm.horizontalAdvance(QStringLiteral("M")) * 30 + fm.horizontalAdvance(QStringLiteral("1023.99 KiB")) +
                        fm.horizontalAdvance(QStringLiteral("Wave Files [*.WAV] ")) +
                        fm.horizontalAdvance(QStringLiteral("31/12/2026 23:59 ")) + 6 * fm.height();
    // The fixed sizes hold for small fonts and the reckoned ones for large: a line height of 16
    // gives 384, so 480 is used, while a height of 24 gives 576.
    QSize size(std::max(760, columns), std::max(480, 24 * fm.height()));
    // Room for the window frame as well.
    return size.boundedTo(available.size() - QSize(16, 48)).expandedTo(QSize(200, 200));
}

TModalResult TQtUserInterface::MessageDlg(const std::string& message, TMsgDlgType type,
                                          TMsgDlgButtons buttons)
{
    return MessageDlgWithDetail(message, std::string(), type, buttons);
}

// The buttons are added from one table and the clicked one is looked up in the same table, so a
// new kind of button needs only a new row there. A box closed without a button is answered by the
// rules at the end.
TModalResult TQtUserInterface::MessageDlgWithDetail(const std::string& message, const std::string& detail,
                                                    TMsgDlgType type, TMsgDlgButtons buttons)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type) {
    case TMsgDlgType::mtWarning: icon = QMessageBox::Warning; break;
    case TMsgDlgType::mtError: icon = QMessageBox::Critical; break;
    case TMsgDlgType::mtInformation: icon = QMessageBox::Information; break;
    case TMsgDlgType::mtConfirmation: icon = QMessageBox::Question; break;
    }
    QMessageBox box(icon, QString::fromLatin1(MsgDlgCaption(type)), Q(message), QMessageBox::NoButton,
                    DialogParent());
    // Left to itself Qt guesses the format, and a message quoting a name with "<b>" in it could be
    // shown as markup.
    box.setTextFormat(Qt::PlainText);
    if (!detail.empty())
        box.setInformativeText(Q(detail));
    // Wide enough for the caption: a spacer across the box's grid.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(MessageBoxMinimumWidth(MsgDlgCaption(type), message), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
    struct Choice {
        unsigned Bit;
        QMessageBox::StandardButton Button;
        TModalResult Result;
    };
    // The order matters: the first button present becomes the default one. With No and Cancel
    // asked for, Return answers No.
    const Choice choices[] = {
        {mbYes, QMessageBox::Yes, TModalResult::mrYes},
        {mbNo, QMessageBox::No, TModalResult::mrNo},
        {mbOK, QMessageBox::Ok, TModalResult::mrOk},
        {mbCancel, QMessageBox::Cancel, TModalResult::mrCancel},
    };
    QPushButton* first = nullptr;
    for (const Choice& c : choices)
        if (buttons & c.Bit) {
            QPushButton* b = box.addButton(c.Button);
            if (first == nullptr)
                first = b;
        }
    // A mask with none of the four bits still gets a button to leave by; a click on it is found in
    // the table as mrOk.
    if (first == nullptr)
        first = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(first);
    box.exec();
    // This is null when no button ended the box. The test in the loop is needed because box.button
    // is null too for buttons that were not added, and the two would match.
    QAbstractButton* clicked = box.clickedButton();
    for (const Choice& c : choices)
        if (clicked != nullptr && clicked == box.button(c.Button))
            return c.Result;
    // Closed through its window frame or by Escape without a Cancel button.
    if (buttons & mbCancel)
        return TModalResult::mrCancel;
    // Without Cancel, a Yes and No box closed this way counts as No. With neither of them OK is
    // answered if it was offered, and a box with Yes alone gives mrCancel.
    if (buttons & mbNo)
        return TModalResult::mrNo;
    return (buttons & mbOK) ? TModalResult::mrOk : TModalResult::mrCancel;
}

std::optional<std::string> TQtUserInterface::SaveDialogTitled(const TSaveDialogRequest& request,
                                                              const std::string& title)
{
    QFileDialog dialog(DialogParent(), title.empty() ? QString() : Q(title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const std::string& f : QtNameFilters(request.Filter))
        filters << Q(f);
    // A name holding wild cards ("*.WAV") filters the list, as in the
    // system's own dialog.
    const bool wild = request.FileName.find_first_of("*?") != std::string::npos;
    // Put in front, the wild card is the filter in force when the dialog opens: "*.WAV" becomes
    // "*.WAV (*.WAV)".
    if (wild)
        filters.prepend(Q(request.FileName) + QStringLiteral(" (") + Q(request.FileName) + QStringLiteral(")"));
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!request.DefaultExt.empty())
        dialog.setDefaultSuffix(Q(request.DefaultExt));
    if (!request.OverwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // A folder that no longer exists is passed over and the dialog keeps its own starting place.
    if (!request.InitialDir.empty() && QFileInfo(Q(request.InitialDir)).isDir())
        dialog.setDirectory(Q(request.InitialDir));
    if (!wild && !request.FileName.empty())
        dialog.selectFile(Q(request.FileName));
    dialog.resize(OpenDialogSize(AvailableGeometryOf(DialogParent())));
    // The same dialog is shown again after a refused path, until a name is accepted or the user
    // cancels.
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        std::string name = dialog.selectedFiles().first().toStdString();
        std::string dir = ExtractFilePath(name);
        if (!request.PathMustExist || dir.empty() || QFileInfo(Q(dir)).isDir())
            return name;
        // The path must exist: say so and let the user choose again.
        QMessageBox::warning(&dialog, dialog.windowTitle(),
                             QStringLiteral("The path %1 does not exist.").arg(Q(dir)));
    }
}

std::vector<std::string> TQtUserInterface::OpenDialog(const TOpenDialogRequest& request)
{
    QFileDialog dialog(DialogParent(), Q(request.Title), Q(request.InitialDir));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.AllowMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    QStringList filters;
    for (const std::string& f : OpenDialogNameFilters(request))
        filters << Q(f);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // With two pairs in the request, a FilterIndex of 3 picks filters[2], the added "All Files
        // (*)". An index out of range leaves Qt's own choice.
        int index = request.FilterIndex - 1;
        if (index >= 0 && index < filters.size())
            dialog.selectNameFilter(filters[index]);
    }
    // Its columns shown whole, and no larger than the screen.
    dialog.resize(OpenDialogSize(AvailableGeometryOf(DialogParent())));
    // The name is that of the list inside Qt's own dialog; where no such view is found, nothing is
    // done. Column 0, the file name, keeps a width the user can change.
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
        for (int column = 1; column < details->header()->count(); ++column)
            details->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    std::vector<std::string> result;
    if (dialog.exec() != QDialog::Accepted)
        return result;
    for (const QString& f : dialog.selectedFiles())
        result.push_back(f.toStdString());
    return result;
}

std::optional<std::string> TQtUserInterface::FolderDialog(const std::string& title)
{
    const QString dir = QFileDialog::getExistingDirectory(DialogParent(), Q(title));
    if (dir.isEmpty())
        return std::nullopt;
    return dir.toStdString();
}

TModalResult TQtUserInterface::ShowModal(QDialog& dialog)
{
    return dialog.exec() == QDialog::Accepted ? TModalResult::mrOk : TModalResult::mrCancel;
}

void TQtUserInterface::ProcessMessages()
{
    // At 20000 frames a second a frame takes 0.05 ms, so about 40 calls return here for one that
    // goes on.
    const auto now = std::chrono::steady_clock::now();
    if (now - LastProcessed < ProcessInterval)
        return;
    // Button handlers run inside this call, so a caller in the middle of a run may find on return
    // that it has been stopped.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The time is read again so that a slow pass does not use up the interval: the run gets its 2
    // ms after it.
    LastProcessed = std::chrono::steady_clock::now();
}

void TQtUserInterface::MessageBeep()
{
    QApplication::beep();
}

} // namespace nax
