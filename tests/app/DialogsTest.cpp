// The Wave Format dialog and the About box.
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QtTest>

#include <bit>

#include "AppTestSupport.h"
#include "app/Controls.h"
#include "platform/PlatformMessages.h"

using namespace nax;
using namespace apptest;

namespace {

// Shows the form, lets pick change it, then presses the button.
std::function<TModalResult(QDialog&)> Answer(std::function<void(TOptWaveDlg&)> pick, bool ok)
{
    // Both arguments are captured by value, since the handler runs only when the program opens the
    // dialog, long after Answer has returned. Whatever pick itself captures by reference must
    // still be alive then.
    return [pick, ok](QDialog& d) {
        // The cast is unchecked, so a handler made here may only be queued for an opening of the
        // Wave Format dialog; the same queue also serves other forms.
        auto& dlg = static_cast<TOptWaveDlg&>(d);
        // show() returns at once, where exec() would wait for the user, so pick and the button
        // press can follow in this same call.
        dlg.show();
        pick(dlg);
        QTest::mouseClick(ok ? dlg.BitBtn1 : dlg.BitBtn2, Qt::LeftButton);
        return dlg.result() == QDialog::Accepted ? TModalResult::mrOk : TModalResult::mrCancel;
    };
}

} // namespace

// Qt Test runs init before each of the other slots. Two tests open the program's forms and answer
// them from queues filled beforehand; qtUserInterface instead drives real modal dialogs from
// timers.
class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { qputenv("NAX2WAV_WINDIR", QByteArray()); }

    // The steps build on each other: the 16 bit mono that OK leaves behind is what the cancelled
    // dialog must preserve and what the next selected track must receive.
    void waveFormatDialog()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        TOptWaveDlg& d = f.OptWaveDlg;
        QCOMPARE(d.windowTitle(), QStringLiteral("Wave Format"));
        QCOMPARE(d.size(), QSize(237, 149));
        QCOMPARE(d.BitSampRadio->title(), QStringLiteral("Bits/Sample"));
        // The order of the items matters because the dialog is read by index: 8 bits is item 1 and
        // mono is item 1, so the preselection below must show as 1 and 1.
        QCOMPARE(d.BitSampRadio->Items(), (QStringList{"16 Bits", "8 Bits"}));
        QCOMPARE(d.ChanRadio->title(), QStringLiteral("Channels"));
        QCOMPARE(d.ChanRadio->Items(), (QStringList{"Stereo", "Mono"}));
        QCOMPARE(d.BitBtn1->geometry(), QRect(30, 107, 77, 27));
        QCOMPARE(d.BitBtn2->geometry(), QRect(140, 107, 77, 27));
        QCOMPARE(d.font().pointSize(), 8);

        const std::string dir = TempDir("waveformat");
        f.UI.OpenAnswers.push_back({MakeTrack(dir, "SONG", 2)});
        w.FileOpenBut->click();

        // 8 bits mono preselected; 16 bits chosen, OK.
        w.OutBits = 8;
        w.OutChannels = 1;
        // -1 matches no item, so the checks fail if the handler never ran. The values are compared
        // outside it because a failing QCOMPARE returns only from the function it stands in.
        int bitsShown = -1, chansShown = -1;
        f.UI.ModalAnswers.push_back(Answer(
            [&](TOptWaveDlg& dlg) {
                bitsShown = dlg.BitSampRadio->ItemIndex();
                chansShown = dlg.ChanRadio->ItemIndex();
                // The item is found by object name, the group's name followed by the index;
                // BitSampRadio0 is "16 Bits". A real click also tests the button itself, not just
                // SetItemIndex.
                QTest::mouseClick(dlg.BitSampRadio->findChild<QRadioButton*>(QStringLiteral("BitSampRadio0")),
                                  Qt::LeftButton);
            },
            true));
        w.Wave->trigger();
        QCOMPARE(bitsShown, 1);
        QCOMPARE(chansShown, 1);
        QCOMPARE(w.OutBits, int16_t(16));
        QCOMPARE(w.OutChannels, int16_t(1));
        QCOMPARE(w.ZelkConvertor.BitsPerSample, int16_t(16));
        QCOMPARE(w.ZelkConvertor.Channels, int16_t(1));
        QCOMPARE(w.MakeLabel->text(), QStringLiteral("Wave file in:   44.1kHz / mono / 16 bit  mode"));

        // Cancel leaves the window's format and the converter alone.
        f.UI.ModalAnswers.push_back(Answer(
            [&](TOptWaveDlg& dlg) {
                bitsShown = dlg.BitSampRadio->ItemIndex();
                // Both groups are moved away from the current 16 bit mono, to 8 bit stereo, so a
                // value that leaked through Cancel would show in either field.
                dlg.BitSampRadio->SetItemIndex(1);
                dlg.ChanRadio->SetItemIndex(0);
            },
            false));
        w.Wave->trigger();
        QCOMPARE(bitsShown, 0);
        QCOMPARE(w.OutBits, int16_t(16));
        QCOMPARE(w.OutChannels, int16_t(1));
        QCOMPARE(w.ZelkConvertor.BitsPerSample, int16_t(16));
        QCOMPARE(w.ZelkConvertor.Channels, int16_t(1));

        // The next track selected gets the window's format.
        w.ZelkConvertor.Channels = 2;
        f.UI.OpenAnswers.push_back({dir + "SONG.TRK"});
        w.FileOpenBut->click();
        // Only the converter was set to 2 channels; without that, this check would pass even if
        // selecting a track copied nothing.
        QCOMPARE(w.ZelkConvertor.Channels, int16_t(1));
        QCOMPARE(w.ZelkConvertor.SampleRate, uint16_t(44100));
        QVERIFY(f.UI.Unanswered.empty());
    }

    // The real message boxes and file dialogs: captions, buttons, answers.
    void qtUserInterface()
    {
        TQtUserInterface ui;
        namespace Caption = nax::PlatformMessages;
        struct Case {
            TMsgDlgType type;
            TMsgDlgButtons buttons;
            const char* caption;
            QMessageBox::StandardButton press;
            TModalResult result;
        };
        const Case cases[] = {
            {TMsgDlgType::mtWarning, mbOK, Caption::WarningCaption, QMessageBox::Ok, TModalResult::mrOk},
            {TMsgDlgType::mtError, mbOK, Caption::ErrorCaption, QMessageBox::Ok, TModalResult::mrOk},
            {TMsgDlgType::mtInformation, mbOK | mbCancel, Caption::InformationCaption, QMessageBox::Cancel, TModalResult::mrCancel},
            {TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, Caption::ConfirmCaption, QMessageBox::No, TModalResult::mrNo},
            {TMsgDlgType::mtConfirmation, mbYes | mbNo, Caption::ConfirmCaption, QMessageBox::Yes, TModalResult::mrYes},
        };
        for (const Case& c : cases) {
            QString caption, text;
            QList<QMessageBox::StandardButton> offered;
            // MessageDlg blocks until the box is closed, so the press has to be scheduled first.
            // The zero timer fires once the box's own event loop runs.
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box != nullptr);
                caption = box->windowTitle();
                text = box->text();
                for (QAbstractButton* b : box->buttons())
                    offered << box->standardButton(b);
                box->button(c.press)->click();
            });
            // The tags in the message must come back as they were given, neither removed nor
            // escaped.
            QCOMPARE(ui.MessageDlg("File <b>X</b> is here", c.type, c.buttons), c.result);
            QCOMPARE(caption, QString::fromLatin1(c.caption));
            QCOMPARE(text, QStringLiteral("File <b>X</b> is here"));
            // Each button is one bit of the set, so Yes, No and Cancel together must give three
            // buttons.
            QCOMPARE(offered.size(), std::popcount(c.buttons));
        }

        const std::string dir = TempDir("qtui");
        // The open dialog: its title, its filters, the file chosen.
        naxtest::WriteText(dir + "SONG.TRK", "x");
        QString openTitle;
        QStringList filters;
        QSize openSize;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(d != nullptr);
            openTitle = d->windowTitle();
            filters = d->nameFilters();
            openSize = d->size();
            d->selectFile(QString::fromStdString(dir + "SONG.TRK"));
            // accept() is protected in QFileDialog but public in QDialog, hence the cast; the call
            // is virtual and still runs the file dialog's own version.
            static_cast<QDialog*>(d)->accept();
        });
        TOpenDialogRequest open;
        open.Title = "Open Track or Wave";
        open.Filter = "Tracks And Waves|*.TRK;*.WAV|NAX Tracks [*.TRK]|*.TRK";
        open.InitialDir = dir;
        open.AllowMultiSelect = true;
        QCOMPARE(ui.OpenDialog(open), std::vector<std::string>{dir + "SONG.TRK"});
        QCOMPARE(openTitle, QStringLiteral("Open Track or Wave"));
        // Semicolons between masks become spaces, a caption that already shows its mask still gets
        // the pattern appended, and "All Files" is added though the request lacks it.
        QCOMPARE(filters, (QStringList{"Tracks And Waves (*.TRK *.WAV)", "NAX Tracks [*.TRK] (*.TRK)", "All Files (*)"}));
        QCOMPARE(openSize, OpenDialogSize(QGuiApplication::primaryScreen()->availableGeometry()));

        QString title;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(d != nullptr);
            title = d->windowTitle();
            // The request names no folder, so the full path supplies it. OUT has no extension, and
            // DefaultExt must turn it into OUT.WAV.
            d->selectFile(QString::fromStdString(dir + "OUT"));
            static_cast<QDialog*>(d)->accept();
        });
        TSaveDialogRequest request;
        request.FileName = "*.WAV";
        request.DefaultExt = "WAV";
        std::optional<std::string> name = ui.SaveDialogTitled(request, "New  name dialog");
        QCOMPARE(title, QStringLiteral("New  name dialog"));
        QVERIFY(name.has_value());
        QCOMPARE(QString::fromStdString(*name), QString::fromStdString(dir + "OUT.WAV"));
    }

    void aboutBox()
    {
        TForms f;
        TZ2WAbout& a = f.Z2WAbout;
        QCOMPARE(a.windowTitle(), QStringLiteral("About NAX to Wave"));
        QCOMPARE(a.size(), QSize(345, 145));
        QCOMPARE(a.Label1->text(), QStringLiteral("NAX to Wave Converter"));
        QCOMPARE(a.Label2->text(), QStringLiteral("Version: 1.0"));
        QVERIFY(a.Label3->text().contains(QChar(0x00A9)));
        QCOMPARE(a.Image1->geometry(), QRect(8, 8, 165, 126));
        QCOMPARE(a.BitBtn1->geometry(), QRect(212, 92, 89, 33));
        QCOMPARE(a.font().pointSize(), 8);
        // The captions fit their panel.
        for (TLabel* l : {a.Label1, a.Label2, a.Label3}) {
            // right() is the last column inside the label, x + width - 1, so it must be less than
            // the panel's width.
            QVERIFY(l->geometry().right() < a.Panel1->width());
            QVERIFY2(QFontMetrics(l->CaptionFont()).horizontalAdvance(l->text()) <= l->contentsRect().width(),
                     qPrintable(l->text()));
            QVERIFY(l->CaptionFont().bold());
            QCOMPARE(l->CaptionFont().pointSize(), 8);
        }
        // A picture, not an empty box.
        const QImage picture = a.Image1->pixmap().toImage();
        QCOMPARE(picture.size(), QSize(165, 126));
        QSet<QRgb> colours;
        // Steps of 7 sample 24 columns by 18 rows, 432 pixels; a plainly filled box would yield a
        // single colour.
        for (int y = 0; y < picture.height(); y += 7)
            for (int x = 0; x < picture.width(); x += 7)
                colours.insert(picture.pixel(x, y));
        QVERIFY(colours.size() > 10);

        // Shown from the Help menu; OK closes it.
        bool accepted = false;
        f.UI.ModalAnswers.push_back([&](QDialog& d) {
            d.show();
            QTest::mouseClick(f.Z2WAbout.BitBtn1, Qt::LeftButton);
            // The handler returns mrOk regardless, so this flag carries the real outcome: the
            // click must both accept the form and hide it.
            accepted = d.result() == QDialog::Accepted && !d.isVisible();
            return TModalResult::mrOk;
        });
        f.MainFrm.About2->trigger();
        QVERIFY(accepted);
        QVERIFY(f.UI.Unanswered.empty());
    }
};

// QTEST_MAIN creates the QApplication that the widgets need. The moc output is included below
// because the Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
