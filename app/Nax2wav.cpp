// NAX2WAV: the desktop program. Sets the application's title and icon,
// creates the main window, the About box and the Wave Format dialog in this
// order and runs the event loop until the main window closes. Files named
// on the command line are selected once the window is up, as if dropped on
// it; with --browse DIR an archive window on the folder opens as well.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTimer>

#include "app/AppUserInterface.h"
#include "app/CommandLine.h"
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

    QCommandLineParser arguments;
    nax::AddFileArguments(arguments);
    arguments.process(application);
    const std::vector<std::string> files = nax::FileArguments(arguments.positionalArguments(), QDir::currentPath());

    nax::TQtUserInterface ui;
    nax::TMainFrm MainFrm(ui);
    nax::TZ2WAbout Z2WAbout;
    nax::TOptWaveDlg OptWaveDlg;
    MainFrm.AttachForms(Z2WAbout, OptWaveDlg);
    MainFrm.show();
    if (arguments.isSet(nax::BrowseOption))
        MainFrm.OpenArchiveWindow(arguments.value(nax::BrowseOption).toStdString());
    if (!files.empty())
        QTimer::singleShot(0, &MainFrm, [&MainFrm, files] { MainFrm.DropFiles(files); });
    return QApplication::exec();
}
