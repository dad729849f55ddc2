// How the program behaves on a desktop: the remaining time written at a
// steady pace, long names elided in the middle, windows placed beside the
// main window and kept on its screen, the keyboard back on Open after a
// run, message boxes wide enough for their caption, the open dialog's
// filters, Save As in the output's folder and the command line's files.
#include <filesystem>
#include <system_error>

#include <QCommandLineParser>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include "AppTestSupport.h"
#include "app/CommandLine.h"
#include "app/Controls.h"
#include "app/Nax2whlp.h"
#include "app/Placement.h"
#include "app/AppMessages.h"
#include "app/Timefmt.h"
#include "engine/EngineMessages.h"
#include "track/TrackMessages.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"

using namespace nax;
using namespace apptest;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

void Open(TForms& f, const std::vector<std::string>& files)
{
    f.UI.OpenAnswers.push_back(files);
    f.MainFrm.FileOpenBut->click();
}

// Shows the window and waits until it is on the screen.
void ShowWindow(TMainFrm& w)
{
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

} // namespace

class DesktopTest : public QObject {
    Q_OBJECT

private slots:
    void init() { qputenv("NAX2WAV_WINDIR", QByteArray()); }

    // With 100 ms per frame the remaining time is counted after every
    // frame but written only after the first frame and then once 250 ms of
    // run time have passed since it was last written.
    void remainingTimeAtASteadyPace()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        const std::string dir = TempDir("pace");
        Open(f, {MakeTrack(dir, "SONG", 40)});
        uint32_t tick = 1000;
        w.TickCount = [&] { return tick += 100; };
        w.TimeFormat = LongTimeFormatOf("H:mm:ss", "", "PM");
        std::vector<QString> shown;
        w.ZelkConvertor.OnFrameFinished = [&](TZelkConvertor&) {
            w.ZelkConvertorFrameFinished();
            shown.push_back(w.TimeLabel->text());
        };
        w.RunBut->click();
        const int n = w.ZelkConvertor.FrameMax();
        QCOMPARE(int(shown.size()), n);
        int writes = 0;
        for (int k = 1, last = 0; k <= n; ++k) {
            if (last == 0 || (k - last) * 100 >= 250) {
                last = k;
                ++writes;
            }
            const QString expected = Q("Rem Time: " + RemainingTimeText(100 * last, last, n, w.TimeFormat));
            QCOMPARE(shown[size_t(k - 1)], expected);
        }
        // 4 seconds of run time: 14 writes, and the times moved.
        QCOMPARE(writes, 1 + (n - 1) / 3);
        QCOMPARE(shown.front(), QStringLiteral("Rem Time: 0:00:03"));
        QCOMPARE(shown[3], QStringLiteral("Rem Time: 0:00:03"));
        QCOMPARE(shown[21], QStringLiteral("Rem Time: 0:00:01"));
    }

    // Long paths and names keep the row's font, lose their middle to "…"
    // and show the whole text as the tooltip.
    void longNamesElided()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        const std::string longDir = TempDir("elide") + "Music Collection From The Attic/Album Tracks Of A Very Long Name/";
        std::filesystem::create_directories(longDir);
        const std::string track = MakeTrack(longDir, "A SONG WITH A VERY LONG NAME INDEED TAKE 12", 3);
        Open(f, {track});
        for (TLabel* l : {w.PathLabel, w.TrackLabel, w.WaveLabel}) {
            const QString full = l->text();
            const QString shown = l->ShownText();
            QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
            QVERIFY(shown.size() < full.size());
            const QStringList parts = shown.split(QChar(0x2026));
            QCOMPARE(parts.size(), 2);
            QVERIFY(!parts[0].isEmpty() && full.startsWith(parts[0]));
            QVERIFY(!parts[1].isEmpty() && full.endsWith(parts[1]));
            QCOMPARE(l->CaptionFont(), w.font()); // the row's own font, not narrowed
            QVERIFY(QFontMetrics(l->CaptionFont()).horizontalAdvance(shown) <= l->contentsRect().width());
            QCOMPARE(l->toolTip(), full);
        }
        QVERIFY(w.TrackLabel->ShownText().endsWith(QStringLiteral("[ Track length: 3 ]")));
        // A name that fits is shown whole, without a tooltip.
        const std::string shortTrack = MakeTrack(TempDir("elide-short"), "S", 2);
        f.UI.Answers.push_back(TModalResult::mrOk);
        Open(f, {shortTrack});
        for (TLabel* l : {w.TrackLabel, w.WaveLabel}) {
            QCOMPARE(l->ShownText(), l->text());
            QCOMPARE(l->toolTip(), QString());
        }
    }

    void placeBeside_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("expected");
        // The screen is 1280 x 1024 with a 30-pixel panel at the top.
        QTest::newRow("room on the right") << QRect(100, 200, 460, 340) << QSize(560, 480) << QRect(560, 200, 560, 480);
        QTest::newRow("room on the left only") << QRect(700, 200, 460, 340) << QSize(560, 480)
                                               << QRect(140, 200, 560, 480);
        QTest::newRow("no room: centred over") << QRect(300, 300, 700, 340) << QSize(560, 480)
                                                << QRect(370, 230, 560, 480);
        QTest::newRow("2x: taller than the screen") << QRect(0, 40, 900, 680) << QSize(1120, 1100)
                                                    << QRect(0, 30, 1120, 994);
        QTest::newRow("right side, pushed up") << QRect(100, 800, 460, 200) << QSize(560, 480)
                                               << QRect(560, 544, 560, 480);
    }

    void placeBeside()
    {
        QFETCH(QRect, anchor);
        QFETCH(QSize, size);
        QFETCH(QRect, expected);
        const QRect screen(0, 30, 1280, 994);
        QCOMPARE(PlaceBeside(anchor, size, screen), expected);
        QVERIFY(screen.contains(PlaceBeside(anchor, size, screen)));
    }

    void keepWithin()
    {
        const QRect screen(0, 0, 1280, 1024);
        // Widened for a batch at 2x: moved left, not off the right edge.
        QCOMPARE(KeepWithin(QRect(400, 100, 1186, 640), screen), QRect(94, 100, 1186, 640));
        QCOMPARE(KeepWithin(QRect(-20, -5, 300, 200), screen), QRect(0, 0, 300, 200));
        QCOMPARE(KeepWithin(QRect(10, 10, 1500, 1100), screen), screen);
        QCOMPARE(KeepWithin(QRect(10, 10, 100, 100), screen), QRect(10, 10, 100, 100));
    }

    // The real windows: the help window beside the main window, the wider
    // window of a batch kept on the screen.
    void windowsOnTheScreen()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        ShowWindow(w);
        const QRect screen = AvailableGeometryOf(&w);
        w.move(screen.left(), screen.top());
        w.Inhoud1->trigger();
        THelpWindow& h = *w.HelpWindow;
        QVERIFY(QTest::qWaitForWindowExposed(&h));
        const QRect expected = PlaceBeside(w.frameGeometry(), h.frameGeometry().size(), screen);
        QCOMPARE(h.frameGeometry().topLeft(), expected.topLeft());
        QVERIFY(screen.contains(h.frameGeometry()));
        QVERIFY(!h.frameGeometry().intersects(w.frameGeometry()) || screen.width() < w.frameGeometry().width() + h.frameGeometry().width());
        h.hide();

        // At the right edge, a batch widens the window to the left.
        w.move(screen.right() - w.frameGeometry().width() + 1, screen.top());
        const std::string dir = TempDir("onscreen");
        f.UI.Answers.push_back(TModalResult::mrCancel); // "Ready for conversion"
        bool checked = false;
        f.UI.OnProcessMessages = [&] {
            if (!checked && w.Width() == 589) {
                checked = true;
                QVERIFY(screen.contains(w.frameGeometry()));
            }
        };
        Open(f, {MakeTrack(dir, "A", 2), MakeTrack(dir, "B", 2)});
        QVERIFY(checked);
        QVERIFY(screen.contains(w.frameGeometry()));
    }

    // After a run, and after a refused run, the keyboard is on Open again:
    // Enter opens, Escape stops.
    void focusBackOnOpen()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        ShowWindow(w);
        const std::string dir = TempDir("focus");
        Open(f, {MakeTrack(dir, "SONG", 3)});
        w.RunBut->setFocus();
        QTest::keyClick(w.RunBut, Qt::Key_Space);
        QCOMPARE(w.ZelkConvertor.State(), stStop);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.FileOpenBut));

        // SONG.WAV exists now; declining to overwrite refuses the run.
        w.RunBut->setFocus();
        f.UI.Answers.push_back(TModalResult::mrNo);
        f.UI.SaveAnswers.push_back(std::nullopt);
        QTest::keyClick(w.RunBut, Qt::Key_Space);
        QVERIFY(!f.UI.Messages.empty());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.FileOpenBut));
        f.UI.OpenAnswers.push_back({});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(f.UI.OpenRequests.size(), size_t(2)); // Enter meant Open
    }

    // The open dialog offers every file after the program's filters, and
    // asks for a size that shows its columns but fits the screen.
    void openDialogFilters()
    {
        TForms f;
        const TOpenDialogRequest& r = f.MainFrm.FileOpenDialog;
        QCOMPARE(OpenDialogNameFilters(r),
                 (std::vector<std::string>{"Tracks And Waves (*.TRK *.WAV)", "NAX Tracks [*.TRK] (*.TRK)",
                                           "Wave Files [*.WAV] (*.WAV)", "All Files (*)"}));
        QCOMPARE(r.FilterIndex, 1);
        const QSize wide = OpenDialogSize(QRect(0, 0, 1920, 1080));
        QVERIFY(wide.width() >= QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("M")) * 30 + 300);
        const QSize small = OpenDialogSize(QRect(0, 0, 640, 400));
        QVERIFY(small.width() <= 640 && small.height() <= 400);
    }

    // Save As starts in the folder of the output named at the moment.
    void saveAsStartsInTheOutputFolder()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        const std::string dir = TempDir("saveas-dir");
        const std::string other = TempDir("saveas-dir-other");
        Open(f, {MakeTrack(dir, "SONG", 2)});
        f.UI.SaveAnswers.push_back(other + "X.WAV");
        w.SaveAs->trigger();
        QCOMPARE(Q(f.UI.SaveRequests.back().InitialDir), Q(dir));
        f.UI.SaveAnswers.push_back(std::nullopt);
        w.SaveAs->trigger();
        QCOMPARE(Q(f.UI.SaveRequests.back().InitialDir), Q(other));
        QCOMPARE(f.UI.SaveRequests.back().FileName, std::string("*.WAV"));
    }

    // The real message box: wide enough for its caption, the system's
    // reason as the text under the message.
    void messageBoxes()
    {
        TQtUserInterface ui;
        struct Seen {
            int Width = 0;
            QString Title, Text, Detail;
        } seen;
        auto look = [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            seen = {box->width(), box->windowTitle(), box->text(), box->informativeText()};
            box->button(QMessageBox::Ok)->click();
        };
        QTimer::singleShot(0, look);
        const std::string information = nax::PlatformMessages::InformationCaption;
        const std::string finished = nax::AppMessages::BatchFinished;
        QCOMPARE(ui.MessageDlg(finished, TMsgDlgType::mtInformation, mbOK), TModalResult::mrOk);
        QCOMPARE(seen.Title, Q(information));
        QCOMPARE(seen.Text, Q(finished));
        QVERIFY(seen.Width >= MessageBoxMinimumWidth(information, finished));
        QVERIFY(MessageBoxMinimumWidth(information, finished) >
                QFontMetrics(QApplication::font()).horizontalAdvance(Q(information)));

        QTimer::singleShot(0, look);
        const std::string cannotCreate = nax::FormatMessage(nax::PlatformMessages::CannotCreateFile, "/x/A.WAV");
        ui.MessageDlgWithDetail(cannotCreate, "Permission denied", TMsgDlgType::mtError, mbOK);
        QCOMPARE(seen.Title, Q(nax::PlatformMessages::ErrorCaption));
        QCOMPARE(seen.Text, Q(cannotCreate));
        QCOMPARE(seen.Detail, QStringLiteral("Permission denied"));

        QCOMPARE(Q(SystemReasonOf(std::system_error(ENOSPC, std::generic_category()))),
                 Q(std::generic_category().message(ENOSPC)));
        QCOMPARE(Q(SystemReasonOf(std::runtime_error("x"))), QString());
        QCOMPARE(Q(SystemReasonOf(EFOpenError("/x/A.TRK", EACCES))), Q(std::generic_category().message(EACCES)));
        QCOMPARE(Q(SystemReasonOf(EStreamError(FormatMessage(TrackMessages::CannotWriteFile, "/x/AF000001.MPP")))),
                 QString());
    }

    void fileArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none") << QStringList{} << QStringList{};
        QTest::newRow("relative and absolute") << QStringList{"SONG.TRK", "/data/B.WAV"}
                                               << QStringList{"/home/u/SONG.TRK", "/data/B.WAV"};
        QTest::newRow("dots") << QStringList{"../x/./A.TRK"} << QStringList{"/home/x/A.TRK"};
        QTest::newRow("file URL") << QStringList{"file:///srv/My%20Song.TRK"} << QStringList{"/srv/My Song.TRK"};
        QTest::newRow("empty skipped") << QStringList{"", "A.TRK"} << QStringList{"/home/u/A.TRK"};
        QTest::newRow("with a folder to browse") << QStringList{"--browse", "/srv/archive", "A.TRK"}
                                                 << QStringList{"/home/u/A.TRK"};
    }

    void fileArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        QCommandLineParser parser;
        AddFileArguments(parser);
        QVERIFY(parser.parse(QStringList{"nax2wav"} + arguments));
        QStringList got;
        for (const std::string& s : FileArguments(parser.positionalArguments(), QStringLiteral("/home/u")))
            got << Q(s);
        QCOMPARE(got, expected);
    }

    // The files given select as a drop does: one file is chosen, several
    // make a batch; a file of another type gets its message.
    void filesGivenAtStartUp()
    {
        const std::string dir = TempDir("args");
        const std::string a = MakeTrack(dir, "A", 2);
        const std::string b = MakeTrack(dir, "B", 2);
        {
            TForms f;
            f.MainFrm.DropFiles(FileArguments({Q(a)}, QStringLiteral("/")));
            QCOMPARE(Q(f.MainFrm.ZelkConvertor.TrackName()), Q(a));
            QCOMPARE(f.MainFrm.Width(), 455);
            QVERIFY(f.MainFrm.RunBut->isEnabled());
        }
        {
            TForms f;
            f.UI.Answers.push_back(TModalResult::mrCancel);
            naxtest::WriteText(dir + "C.TXT", "x");
            f.MainFrm.DropFiles(FileArguments({QStringLiteral("A.TRK"), QStringLiteral("B.TRK"), QStringLiteral("C.TXT")},
                                              Q(dir)));
            QCOMPARE(f.MainFrm.ScMemo->AllLines(), (QStringList{"A.TRK", "B.TRK"}));
            QVERIFY(f.UI.Shown(FormatMessage(EngineMessages::WrongFileType, "C.TXT")));
            QVERIFY(f.UI.Shown(AppMessages::ReadyQuestion));
        }
    }
};

QTEST_MAIN(DesktopTest)
#include "DesktopTest.moc"
