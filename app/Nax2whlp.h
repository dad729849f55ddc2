// The help window: the program's help pages, kept in its resources, with
// Contents, Back and Forward. Opened from the Help menu and by F1, beside
// the window that owns it.
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;
class QToolButton;

namespace nax {

class THelpWindow : public QWidget {
public:
    explicit THelpWindow(QWidget* parent = nullptr);

    // HELP_CONTENTS: the contents page.
    void ShowContents();
    // HELP_HELPONHELP: how to use the help window.
    void ShowHelpOnHelp();
    // F1: the topic of a help context; the contents for a context without
    // a topic of its own.
    void ShowContext(int context);
    // HELP_QUIT: the program no longer needs help.
    void Quit();

    // The page shown, as "qrc:/help/<page>.html".
    QString CurrentPage() const;
    // The page of a help context ("open.html" for 3), empty when none.
    static QString TopicOf(int context);

    QTextBrowser* Browser;
    QToolButton* ContentsBut;
    QToolButton* BackBut;
    QToolButton* ForwardBut;

    // Beside the owner, on the side with room, else centred over it; always
    // within the owner's screen.
    void PlaceBesideOwner();

private:
    void ShowPage(const QString& page);
};

} // namespace nax
