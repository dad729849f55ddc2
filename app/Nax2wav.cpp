// NAX2WAV: the desktop program. Sets the application's title and icon,
// creates the main window, the About box and the Wave Format dialog in this
// order and runs the event loop until the main window closes. With
// --browse DIR it also opens an archive window on the folder.
#include <QApplication>

#include "app/AppUserInterface.h"
#include "app/Nax2wfrm.h"
#include "app/Opwavdlg.h"
#include "app/Pictures.h"
#include "app/Z2about.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("nax2wav"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QGuiApplication::setDesktopFileName(QStringLiteral("nax2wav"));
    QApplication::setWindowIcon(nax::MainIcon());

    nax::TQtUserInterface ui;
    nax::TMainFrm MainFrm(ui);
    nax::TZ2WAbout Z2WAbout;
    nax::TOptWaveDlg OptWaveDlg;
    MainFrm.AttachForms(Z2WAbout, OptWaveDlg);
    MainFrm.show();
    const QStringList arguments = QApplication::arguments();
    const qsizetype browse = arguments.indexOf(QStringLiteral("--browse"));
    if (browse > 0 && browse + 1 < arguments.size())
        MainFrm.OpenArchiveWindow(arguments[browse + 1].toStdString());
    return QApplication::exec();
}
