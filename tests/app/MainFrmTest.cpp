// The main window: start-up, file selection and labels, the states of a
// run, Stop, Save As, the close query, the remaining time, the companion
// application's audio directory, help and dropped files.
#include <QFile>
#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QtTest>

#include <filesystem>

#include "engine/FileKind.h"
#include "engine/EngineMessages.h"
#include "AppTestSupport.h"
#include "app/AppMessages.h"
#include "app/Controls.h"
#include "app/Nax2whlp.h"
#include "app/Timefmt.h"
#include "app/Vantorini.h"
#include "platform/FileNames.h"

using namespace nax;
using namespace apptest;

namespace {

// What the status bar says and which commands are offered at one moment.
struct TSnapshot {
    // Texts of the three labels as they stand, prefix included, so a comparison has to spell out
    // "Status: " or "Frame: " as well.
    QString Status, Frame, Time;
    // Stop and AdaptiveItem each stand for two controls and are true only when both are enabled. A
    // false value therefore doesn't tell which of the two was off.
    bool Open, Start, FileMenu, Start1, WaveSettings, SaveAsItem, Stop, Close, AdaptiveItem, Help;
    TConverterState State;
};

// Copies the texts and flags by value, so a snapshot taken in the middle of a run still shows that
// moment after the window has moved on.
TSnapshot Take(TMainFrm& f)
{
    // The values are matched to the members of TSnapshot by position. Nine of the ten flags could
    // trade places without a word from the compiler, so a new member has to be added at the same
    // place in both lists.
    return {f.StatusLabel->text(),
            f.FrameLabel->text(),
            f.TimeLabel->text(),
            f.FileOpenBut->isEnabled(),
            f.RunBut->isEnabled(),
            f.File1->menuAction()->isEnabled(),
            f.Run1->isEnabled(),
            f.Wave->isEnabled(),
            f.SaveAs->isEnabled(),
            f.StopBut->isEnabled() && f.Stop1->isEnabled(),
            f.CloseBut->isEnabled(),
            f.Adaptive->isEnabled() && f.Options->menuAction()->isEnabled(),
            f.Help1->menuAction()->isEnabled(),
            f.ZelkConvertor.State()};
}

// The controls of a run: Open, Start, the File menu, Start Conversion and
// Wave Settings off; Stop, Close, Adaptive Encoding and Help on.
void CheckRunControls(const TSnapshot& s)
{
    // QVERIFY leaves just the function it stands in. A failure here is recorded and ends this
    // helper, but the test that called it goes on with its next line.
    QVERIFY(!s.Open);
    QVERIFY(!s.Start);
    QVERIFY(!s.FileMenu);
    QVERIFY(!s.Start1);
    QVERIFY(!s.WaveSettings);
    QVERIFY(s.Stop);
    QVERIFY(s.Close);
    QVERIFY(s.AdaptiveItem);
    QVERIFY(s.Help);
}

// Turns the engine's std::string into a QString, read as UTF-8, so that QCOMPARE has the same type
// on both sides and prints both texts when they differ.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The caption is written within the label (whole, or elided in the middle).
bool Fits(TLabel* l)
{
    // Measures the text as drawn, not the full caption, in the font the label uses. A caption
    // shortened with an ellipsis therefore passes as long as the shortened form fits within the
    // label's margins.
    return QFontMetrics(l->CaptionFont()).horizontalAdvance(l->ShownText()) <= l->contentsRect().width();
}

// Answers the open dialog with the given files. The answer has to be queued first, because click()
// runs the button's handler before it returns; afterwards the selection can be checked at once.
void Open(TForms& f, const std::vector<std::string>& files)
{
    f.UI.OpenAnswers.push_back(files);
    f.MainFrm.FileOpenBut->click();
}

// Sets or removes an environment variable for the length of a scope and then puts the earlier
// state back, so a test that returns early on a failed check doesn't change the environment of the
// tests after it. It keeps the pointer to the name, not a copy, so the name must outlive the
// object; the tests pass literals.
class TEnvironment {
public:
    // Had is read in the initialiser list, before the body changes the variable. It keeps "not
    // set" apart from "set but empty", which the saved value alone would not show.
    TEnvironment(const char* name, const QByteArray& value) : Name(name), Had(qEnvironmentVariableIsSet(name))
    {
        Old = qgetenv(name);
        // A null QByteArray asks for the variable to be removed. An empty array that is not null
        // would set it to an empty value instead.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Objects in one scope are destroyed in reverse order, so two guards on the same variable
    // would also unwind to the first value.
    ~TEnvironment()
    {
        if (Had)
            qputenv(Name, Old);
        else
            qunsetenv(Name);
    }

private:
    const char* Name;
    bool Had;
    QByteArray Old;
};

} // namespace

// Each test builds its own TForms, with its scripted answers in f.UI, and works in directories it
// names itself, so the tests can run alone or in another order. A run takes place inside
// RunBut->click(), which returns when the run is over. What has to happen in the middle of a run
// is therefore done from the OnProcessMessages hook.
class MainFrmTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function. It overrides a value inherited from the shell,
    // which could otherwise decide where the open dialog of a new main window starts.
    void init() { qputenv("NAX2WAV_WINDIR", QByteArray()); }

    // The window's texts under their names: the one place the tests spell
    // them out.
    void catalogue()
    {
        namespace M = AppMessages;
        // Leading, trailing and double spaces count, because the window joins these pieces without
        // adding any. "SONG.TRK", TrackLengthOpen, a frame count of 6 and LengthClose give
        // "SONG.TRK   [ Track length: 6 ]".
        const std::pair<const char*, const char*> texts[] = {
            {M::StopQuestion, "Is it OK to stop conversion?"},
            {M::CloseQuestion, "Stop current conversion and close NAX2WAV?"},
            {M::ExtensionQuestion, "You cannot change the extension name, correct the extension part of the name?"},
            {M::ReadyQuestion, "Ready for conversion, Start it? "},
            {M::BatchFinished, "Finished"},
            {M::StatusPrefix, "Status: "},
            {M::StatusInitialising, "Status: Initialising"},
            {M::FrameIdle, "Frame:"},
            {M::FramePrefix, "Frame: "},
            {M::TimePrefix, "Rem Time: "},
            {M::TimeIdle, "Rem Time: 00:00:00"},
            {M::NoTime, "00:00:00"},
            {M::SelectedPrefix, "Selected: "},
            {M::PathNew, "  New: "},
            {M::TrackLengthOpen, "   [ Track length: "},
            {M::ConversionLengthOpen, "   [ Conversion length: "},
            {M::LengthClose, " ]"},
            {M::WaveFormatOpen, "  [ "},
            {M::WaveFormatClose, " ]"},
            {M::WaveFileIn, "Wave file in:  "},
            {M::WaveFileInClose, " mode"},
            {M::TrackUsingAdaptive, "NAX track using: High presision conversion "},
            {M::TrackUsingFixed, "NAX track using: Standard conversion "},
            {M::OpenTitle, "Open Track or Wave"},
            {M::OpenFilter, "Tracks And Waves|*.TRK;*.WAV|NAX Tracks [*.TRK]|*.TRK|Wave Files [*.WAV]|*.WAV"},
            {M::SaveTitle, "New  name dialog"},
            {M::Bits16, "16 Bits"},
            {M::Bits8, "8 Bits"},
            {M::Stereo, "Stereo"},
            {M::Mono, "Mono"},
        };
        // The first pair that differs ends the test, so texts further down the table are not
        // compared until it is put right.
        for (const auto& [name, text] : texts)
            QCOMPARE(QString::fromLatin1(name), QString::fromLatin1(text));
    }

    void startUp()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        QCOMPARE(w.windowTitle(), QStringLiteral("NAX to Wave Converter"));
        // Width() and Qt's width() are two measures of the same window: 455 here against 447 for
        // width() below. Later tests compare Width() with 455 to see that the window has not
        // changed size.
        QCOMPARE(w.Width(), 455);
        w.show();
        // The sizes below are read after the window is on the screen, when the layout and the menu
        // bar have their final measures.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.width(), 447);
        QCOMPARE(w.centralWidget()->height(), 293);
        // The height of the menu bar depends on the style and font of the desktop, so it is read
        // from the window. The 293 pixels under it are fixed.
        QCOMPARE(w.height(), w.menuBar()->height() + 293);
        QCOMPARE(w.font().pointSize(), 10);
        QVERIFY(w.font().bold());
        QCOMPARE(w.StatusLabel->text(), QStringLiteral("Status: Stop"));
        QCOMPARE(w.FrameLabel->text(), QStringLiteral("Frame:"));
        QCOMPARE(w.TimeLabel->text(), QStringLiteral("Rem Time: 00:00:00"));
        QCOMPARE(w.SelPanel->Caption(), QStringLiteral("Selected: 0"));
        QCOMPARE(w.WaveLabel->text(), QStringLiteral(" "));
        QCOMPARE(w.MakeLabel->text(), QStringLiteral(" "));
        QCOMPARE(w.PathLabel->text(), QString());
        QCOMPARE(w.TrackLabel->text(), QString());
        QCOMPARE(w.DsMemo->Count(), 1);
        const TSnapshot s = Take(w);
        // Several flags in one QVERIFY: the failure message shows the whole expression but not
        // which flag was wrong.
        QVERIFY(s.Open && s.FileMenu && s.Start1 && s.WaveSettings);
        // With no file chosen there is nothing to convert or rename, so Start and Save As begin
        // disabled, although the menu item Start1 is enabled.
        QVERIFY(!s.Start && !s.SaveAsItem);
        QCOMPARE(w.ZelkConvertor.ConvertorMode(), cmDecoding);
        QCOMPARE(w.ZelkConvertor.GetEncoderMode(), emFixed);
        QCOMPARE(w.OutChannels, int16_t(2));
        QCOMPARE(w.OutSampleRate, uint16_t(44100));
        QCOMPARE(w.OutBits, int16_t(16));
        // Geometry, captions and hints that the user sees.
        QCOMPARE(w.Gauge->geometry(), QRect(16, 176, 418, 21));
        QCOMPARE(w.FileOpenBut->geometry(), QRect(16, 220, 89, 33));
        QCOMPARE(w.CloseBut->geometry(), QRect(344, 220, 89, 33));
        // The panel starts at x = 453, beyond the 447 pixels of the window's width, so it is out
        // of view at this size.
        QCOMPARE(w.BatchPanel->geometry(), QRect(453, 0, 128, 268));
        QCOMPARE(w.FileOpenBut->toolTip(), QStringLiteral("Select Wave File or NAX track"));
        QCOMPARE(w.RunBut->toolTip(), QStringLiteral("Start Conversion"));
        QCOMPARE(w.StopBut->toolTip(), QStringLiteral("Stop Conversion"));
        QCOMPARE(w.CloseBut->toolTip(), QStringLiteral("Exit NAX2WAV"));
        QCOMPARE(w.Open1->shortcut(), QKeySequence(QStringLiteral("Ctrl+F3")));
        QCOMPARE(w.SaveAs->shortcut(), QKeySequence(QStringLiteral("Ctrl+F2")));
        QCOMPARE(w.Exit1->shortcut(), QKeySequence(QStringLiteral("Alt+X")));
        QStringList titles;
        for (QAction* a : w.menuBar()->actions())
            titles << a->text();
        QCOMPARE(titles, (QStringList{"&File", "&Mode", "&Options", "&Help"}));
        QCOMPARE(w.Adaptive->text(), QStringLiteral("&Adaptive Encoding"));
        QVERIFY(w.Adaptive->isCheckable() && !w.Adaptive->isChecked());
        QCOMPARE(w.About2->text(), QStringLiteral("&About Nax2Wav"));
        // Looks the button up by its object name, which has to equal the member name, and checks
        // that the very same widget is found.
        QVERIFY(w.findChild<QPushButton*>(QStringLiteral("RunBut")) == w.RunBut);
        QVERIFY(f.UI.Messages.empty());
    }

    void selectingTrackAndWave()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        const std::string dir = TempDir("select");
        const std::string track = MakeTrack(dir, "SONG", 6);
        const std::string wave = dir + "TAKE.WAV";
        // One channel, 22050 Hz, 8 bits and 4 frames: a format that differs from the 44.1 kHz
        // stereo 16 bit output in all its parts, so the label can't be right by showing the
        // default.
        WriteWave(wave, 1, 22050, 8, 4);

        Open(f, {track});
        TZelkConvertor& c = w.ZelkConvertor;
        QCOMPARE(c.ConvertorMode(), cmDecoding);
        QCOMPARE(Q(c.WaveName()), Q(dir + "SONG.WAV"));
        QCOMPARE(w.PathLabel->text(), Q(dir));
        // The expected length is taken from the converter. MakeTrack was asked for 6 frames but
        // the track may hold more, as the check below allows, so a fixed number would not do here.
        const QString frames = QString::number(c.FrameMax());
        QVERIFY(c.FrameMax() >= 6);
        QCOMPARE(w.TrackLabel->text(), QStringLiteral("SONG.TRK   [ Track length: ") + frames + QStringLiteral(" ]"));
        QCOMPARE(w.WaveLabel->text(), QStringLiteral("SONG.WAV"));
        QCOMPARE(w.MakeLabel->text(), QStringLiteral("Wave file in:   44.1kHz / stereo / 16 bit  mode"));
        QVERIFY(Fits(w.MakeLabel) && Fits(w.TrackLabel));
        QVERIFY(w.RunBut->isEnabled() && w.SaveAs->isEnabled() && w.Wave->isEnabled());
        QCOMPARE(w.StatusLabel->text(), QStringLiteral("Status: Stop"));

        Open(f, {wave});
        QCOMPARE(c.ConvertorMode(), cmEncoding);
        QCOMPARE(Q(c.TrackName()), Q(dir + "TAKE.TRK"));
        // Wave Settings choose the format of a wave that is written. Here the wave is the input,
        // so there is nothing to set.
        QVERIFY(!w.Wave->isEnabled());
        // 4 frames at 22050 Hz make 8 frames at 44.1 kHz.
        QCOMPARE(w.TrackLabel->text(), QStringLiteral("TAKE.TRK   [ Conversion length: 8 ]"));
        QCOMPARE(w.WaveLabel->text(), QStringLiteral("TAKE.WAV  [  22kHz / mono / 8 bit  ]"));
        QCOMPARE(w.MakeLabel->text(), QStringLiteral("NAX track using: Standard conversion "));
        // trigger() flips the checkable item as a user's click would. The item, the encoder mode
        // and the label text are then checked together, because the one action has to change all
        // three.
        w.Adaptive->trigger();
        QVERIFY(w.Adaptive->isChecked());
        QCOMPARE(c.GetEncoderMode(), emAdaptive);
        QCOMPARE(w.MakeLabel->text(), QStringLiteral("NAX track using: High presision conversion "));
        // Checked while the longest mode text is showing. QVERIFY2 adds the text of the label that
        // failed, which the loop would otherwise hide.
        for (TLabel* l : {w.PathLabel, w.TrackLabel, w.WaveLabel, w.MakeLabel})
            QVERIFY2(Fits(l), qPrintable(l->text()));
        w.Adaptive->trigger();
        QVERIFY(!w.Adaptive->isChecked());
        QCOMPARE(c.GetEncoderMode(), emFixed);

        // Selecting a track again offers Wave Settings again.
        Open(f, {track});
        QVERIFY(w.Wave->isEnabled());
        QCOMPARE(c.ConvertorMode(), cmDecoding);

        // A file of another type: the error, and the selection stays.
        Open(f, {dir + "NOTES.TXT"});
        // The message names the file without its directory. The test never writes NOTES.TXT, so
        // the refusal has to come from the name rather than the content.
        QCOMPARE(f.UI.Texts(), (std::vector<std::string>{
                                   WrongTypeMessage("NOTES.TXT")}));
        QCOMPARE(f.UI.Messages[0].Type, TMsgDlgType::mtError);
        QCOMPARE(f.UI.Messages[0].Buttons, TMsgDlgButtons(mbOK));
        // The track chosen before is still the selection and Start is still offered, unlike after
        // the bad track below.
        QCOMPARE(Q(c.TrackName()), Q(track));
        QVERIFY(w.RunBut->isEnabled());

        // A track that is not valid: the converter's message, labels
        // emptied, Start disabled.
        naxtest::WriteText(dir + "BAD.TRK", "not a track");
        // This name ends in .TRK, so it passes the check of the type and fails when the content is
        // read. By then the old selection is given up, which is why the labels and buttons go back
        // to empty and disabled.
        Open(f, {dir + "BAD.TRK"});
        QVERIFY(f.UI.Shown(FormatMessage(EngineMessages::InvalidTrack, dir + "BAD.TRK")));
        QCOMPARE(w.TrackLabel->text(), QString());
        QVERIFY(!w.RunBut->isEnabled() && !w.SaveAs->isEnabled());
        QVERIFY(f.UI.Unanswered.empty());
    }

    // The visible states of a run, from the choice of the file to its end,
    // with a stop requested in the middle.
    void runStates()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        const std::string dir = TempDir("states");
        const std::string track = MakeTrack(dir, "SONG", 12);
        Open(f, {track});
        QVERIFY(w.RunBut->isEnabled() && w.SaveAs->isEnabled());

        // Filled at each call of the hook, so the states can be looked at in order after click()
        // has returned.
        std::vector<TSnapshot> seen;
        TSnapshot afterStop{};
        bool stopped = false;
        // The converter calls this while it works, which gives the test its chance to act inside a
        // run. The hook takes its snapshot first, so what it does afterwards doesn't show in the
        // same entry.
        f.UI.OnProcessMessages = [&] {
            seen.push_back(Take(w));
            if (w.ZelkConvertor.Processed() == 2) {
                // Open's shortcut and Start do nothing during a run.
                w.Open1->trigger();
                // Called directly, because click() on a disabled button does nothing. This way the
                // handler itself has to refuse a second run.
                w.RunButClick();
            }
            // Waits for the fifth frame so that some output exists when the run is stopped, while
            // the 12 frames asked of MakeTrack leave more to come.
            if (!stopped && w.ZelkConvertor.State() == stDecoding && w.ZelkConvertor.Processed() == 5) {
                // Set before the click. If the hook is called again while the question is handled,
                // the flag keeps it from asking a second time.
                stopped = true;
                f.UI.Answers.push_back(TModalResult::mrYes);
                w.StopBut->click();
                // Taken right after the click, while the converter is still inside the run: the
                // stop has been accepted but the run has not ended yet.
                afterStop = Take(w);
            }
        };
        w.RunBut->click();
        // The hook holds references to local variables and would go on adding snapshots. Taking it
        // off here ends the recording with the run.
        f.UI.OnProcessMessages = nullptr;

        QVERIFY(seen.size() > 4);
        // Being prepared.
        QCOMPARE(seen.front().Status, QStringLiteral("Status: Initialising"));
        CheckRunControls(seen.front());
        // Decoding: the frame number and remaining time after every frame.
        auto decoding = std::find_if(seen.begin(), seen.end(), [](const TSnapshot& s) {
            // Both conditions are needed to find a settled moment: the state alone could match
            // before the first frame number is written. find_if returns the first match, which
            // lies before the stop at frame 5.
            return s.State == stDecoding && s.Frame == QStringLiteral("Frame: 2");
        });
        // Has to come before the iterator is used. On failure it leaves the test, so end() is
        // never dereferenced.
        QVERIFY(decoding != seen.end());
        QCOMPARE(decoding->Status, QStringLiteral("Status: Decoding"));
        QVERIFY(decoding->Time.startsWith(QStringLiteral("Rem Time: ")));
        QVERIFY(Fits(w.TimeLabel) && Fits(w.StatusLabel) && Fits(w.FrameLabel));
        CheckRunControls(*decoding);
        // Stop requested.
        QVERIFY(stopped);
        // Exactly one question in the whole run also proves that the tries to open and to start
        // again at frame 2 brought up no message.
        QCOMPARE(f.UI.Texts(), (std::vector<std::string>{AppMessages::StopQuestion}));
        QCOMPARE(f.UI.Messages[0].Type, TMsgDlgType::mtConfirmation);
        QCOMPARE(f.UI.Messages[0].Buttons, TMsgDlgButtons(mbYes | mbNo));
        QCOMPARE(afterStop.Status, QStringLiteral("Status: Aborting"));
        CheckRunControls(afterStop);
        // Ended: stopped without the beep, names cleared, controls back.
        const TSnapshot end = Take(w);
        QCOMPARE(end.Status, QStringLiteral("Status: Stop"));
        QCOMPARE(end.Frame, QStringLiteral("Frame:"));
        QCOMPARE(end.Time, QStringLiteral("Rem Time: 00:00:00"));
        QVERIFY(end.Open && end.Start && end.FileMenu && end.Start1 && end.WaveSettings);
        // The beep marks a run that reached its end; a stopped one stays silent. Compare
        // runsToTheEnd, which expects one beep for each finished run.
        QCOMPARE(f.UI.Beeps, 0);
        // A stopped run clears both names, while a finished run keeps them, as
        // stopWithoutRunAndAnsweredNo checks.
        QVERIFY(w.ZelkConvertor.TrackName().empty() && w.ZelkConvertor.WaveName().empty());
        QCOMPARE(w.TrackLabel->text(), QString());
        const int64_t data = CompleteWaveDataSize(dir + "SONG.WAV");
        // Some data was written, but less than a full run gives. Each frame makes 1536 bytes of
        // wave data: 384 samples for each of 2 channels, at 2 bytes a sample.
        QVERIFY(data > 0 && data < int64_t(w.ZelkConvertor.FrameMax()) * 1536);
        // The stop takes effect between frames, so there is never part of a frame at the end of
        // the file.
        QCOMPARE(data % 1536, int64_t(0));
        QCOMPARE(w.Width(), 455);
        // The one request is from Open() at the start; the shortcut triggered at frame 2 must not
        // have added another.
        QCOMPARE(f.UI.OpenRequests.size(), size_t(1));
    }

    // A decode and an encode to their ends.
    void runsToTheEnd()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        const std::string dir = TempDir("end");
        const std::string track = MakeTrack(dir, "SONG", 7);
        Open(f, {track});
        // Read before the run and used afterwards for the file size and the gauge, so both are
        // held against the length known at selection.
        const int32_t frames = w.ZelkConvertor.FrameMax();
        // Returns after the last frame, so the results can be checked on the next line without
        // waiting.
        w.RunBut->click();
        QCOMPARE(f.UI.Beeps, 1);
        QCOMPARE(CompleteWaveDataSize(dir + "SONG.WAV"), int64_t(frames) * 1536);
        // The gauge counts in frames. It stays full after the run and is not set back to zero
        // along with the frame and time labels.
        QCOMPARE(w.Gauge->Progress(), frames);
        QCOMPARE(w.Gauge->PercentDone(), 100);
        TSnapshot s = Take(w);
        QCOMPARE(s.Status, QStringLiteral("Status: Stop"));
        QVERIFY(s.Open && s.Start && s.FileMenu && s.Start1 && s.WaveSettings);

        WriteWave(dir + "TAKE.WAV", 2, 44100, 16, 5);
        Open(f, {dir + "TAKE.WAV"});
        w.RunBut->click();
        // Counts both runs in this window: one beep for the decode and one for the encode.
        QCOMPARE(f.UI.Beeps, 2);
        QVERIFY(Exists(dir + "TAKE.TRK"));
        s = Take(w);
        QCOMPARE(s.Status, QStringLiteral("Status: Stop"));
        QVERIFY(s.Open && s.Start && s.FileMenu && s.Start1);
        QVERIFY(!s.WaveSettings); // after an encoding
        QVERIFY(f.UI.Unanswered.empty());
    }

    void stopWithoutRunAndAnsweredNo()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        const std::string dir = TempDir("stop");
        const std::string track = MakeTrack(dir, "SONG", 6);
        Open(f, {track});
        // Button and menu item are both tried with nothing running. There must be no question, and
        // the names must survive, which a real stop would clear.
        w.StopBut->click();
        w.Stop1->trigger();
        QVERIFY(f.UI.Messages.empty());
        QCOMPARE(Q(w.ZelkConvertor.TrackName()), Q(track));

        bool asked = false;
        f.UI.OnProcessMessages = [&] {
            if (!asked && w.ZelkConvertor.State() == stDecoding && w.ZelkConvertor.Processed() == 3) {
                asked = true;
                // "No" has to let the run go on as if nothing had been asked. The checks after the
                // run look for the beep, the full size of the wave and the kept track name.
                f.UI.Answers.push_back(TModalResult::mrNo);
                w.StopBut->click();
            }
        };
        w.RunBut->click();
        QVERIFY(asked);
        QCOMPARE(f.UI.Beeps, 1); // ran to its end
        QCOMPARE(CompleteWaveDataSize(dir + "SONG.WAV"), int64_t(w.ZelkConvertor.FrameMax()) * 1536);
        QCOMPARE(Q(w.ZelkConvertor.TrackName()), Q(track));
    }

    void saveAs()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        const std::string dir = TempDir("saveas");
        const std::string other = TempDir("saveas-other");
        const std::string track = MakeTrack(dir, "SONG", 3);
        Open(f, {track});
        TZelkConvertor& c = w.ZelkConvertor;
        const std::string question = AppMessages::ExtensionQuestion;

        // Another extension, not to be corrected: nothing changes.
        f.UI.SaveAnswers.push_back(other + "X.MP3");
        // "No" to the question about the extension drops the new name altogether, so WaveName is
        // still the one derived from the track.
        f.UI.Answers.push_back(TModalResult::mrNo);
        w.SaveAs->trigger();
        QCOMPARE(f.UI.SaveRequests.size(), size_t(1));
        QCOMPARE(f.UI.SaveTitles[0], std::string("New  name dialog"));
        // The dialog starts with a pattern for the output type in place of a file name. When
        // decoding that is the wave; the last part of this test expects "*.TRK" for an encode.
        QCOMPARE(f.UI.SaveRequests[0].FileName, std::string("*.WAV"));
        QCOMPARE(f.UI.SaveRequests[0].DefaultExt, std::string("WAV"));
        QVERIFY(f.UI.SaveRequests[0].OverwritePrompt && f.UI.SaveRequests[0].PathMustExist);
        QCOMPARE(f.UI.Texts(), std::vector<std::string>{question});
        QCOMPARE(f.UI.Messages[0].Buttons, TMsgDlgButtons(mbYes | mbNo));
        QCOMPARE(Q(c.WaveName()), Q(dir + "SONG.WAV"));

        // Corrected: the output of the next run goes there, with .WAV.
        f.UI.SaveAnswers.push_back(other + "X.MP3");
        // "Yes" swaps the extension and keeps directory and base name: X.MP3 becomes X.WAV.
        f.UI.Answers.push_back(TModalResult::mrYes);
        w.SaveAs->trigger();
        QCOMPARE(Q(c.WaveName()), Q(other + "X.WAV"));
        // With input and output in different directories the path line shows both: the one read
        // from, then "  New: " and the one written to.
        QCOMPARE(w.PathLabel->text(), Q(dir + "  New: " + other));
        QCOMPARE(w.WaveLabel->text(), QStringLiteral("X.WAV"));

        // The right extension in another case: no question.
        f.UI.SaveAnswers.push_back(other + "y.wav");
        w.SaveAs->trigger();
        // Still the two questions from the earlier X.MP3 cases, so y.wav was accepted without
        // asking.
        QCOMPARE(f.UI.Count(question), 2);
        // The extension is rewritten in capitals although it was accepted, while the base name
        // keeps its case: y.wav gives y.WAV.
        QCOMPARE(Q(c.WaveName()), Q(other + "y.WAV"));

        // Cancelled: nothing.
        f.UI.SaveAnswers.push_back(std::nullopt);
        // An answer of nullopt stands for Cancel. The name set by the last accepted Save As
        // remains.
        w.SaveAs->trigger();
        QCOMPARE(Q(c.WaveName()), Q(other + "y.WAV"));

        // Encoding: a track name, output first in the path line.
        WriteWave(dir + "TAKE.WAV", 2, 44100, 16, 2);
        // Choosing a wave turns the direction round, so Save As now renames the track instead of
        // the wave.
        Open(f, {dir + "TAKE.WAV"});
        f.UI.SaveAnswers.push_back(other + "NEW.TRK");
        w.SaveAs->trigger();
        QCOMPARE(f.UI.SaveRequests.back().FileName, std::string("*.TRK"));
        QCOMPARE(f.UI.SaveRequests.back().DefaultExt, std::string("TRK"));
        QCOMPARE(Q(c.TrackName()), Q(other + "NEW.TRK"));
        QCOMPARE(w.PathLabel->text(), Q(dir + "  New: " + other));
        QVERIFY(f.UI.Unanswered.empty());
    }

    void closeQueryDuringRun()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        // The window has to be shown here, because the test tells a refused close from an accepted
        // one by isVisible().
        w.show();
        const std::string dir = TempDir("close");
        const std::string track = MakeTrack(dir, "SONG", 10);
        const std::string question = AppMessages::CloseQuestion;

        // Cancel keeps the window and the run.
        Open(f, {track});
        bool asked = false;
        f.UI.OnProcessMessages = [&] {
            if (!asked && w.ZelkConvertor.State() == stDecoding && w.ZelkConvertor.Processed() == 3) {
                asked = true;
                f.UI.Answers.push_back(TModalResult::mrCancel);
                // close() delivers its close event at once, so the question is asked and answered
                // inside this call, in the middle of a frame loop that then carries on.
                w.close();
            }
        };
        w.RunBut->click();
        QVERIFY(asked);
        QCOMPARE(f.UI.Texts(), std::vector<std::string>{question});
        QCOMPARE(f.UI.Messages[0].Buttons, TMsgDlgButtons(mbOK | mbCancel));
        QVERIFY(w.isVisible());
        // The full size shows that Cancel let the run finish, not merely that the window stayed.
        QCOMPARE(CompleteWaveDataSize(dir + "SONG.WAV"), int64_t(w.ZelkConvertor.FrameMax()) * 1536);

        // OK stops the run, which completes its output; then the window
        // is gone.
        asked = false;
        // Queued before the click because the first run left a SONG.WAV behind and starting again
        // asks about it. Answers are used in order: this one at the start of the run, the mrOk
        // from the hook at frame 3.
        f.UI.Answers.push_back(TModalResult::mrYes); // overwrite SONG.WAV
        f.UI.OnProcessMessages = [&] {
            if (!asked && w.ZelkConvertor.State() == stDecoding && w.ZelkConvertor.Processed() == 3) {
                asked = true;
                f.UI.Answers.push_back(TModalResult::mrOk);
                w.close();
            }
        };
        w.RunBut->click();
        QVERIFY(asked);
        // Counts over both runs: one close question answered with Cancel and one with OK.
        QCOMPARE(f.UI.Count(question), 2);
        QVERIFY(!w.isVisible());
        QCOMPARE(w.ZelkConvertor.State(), stStop);
        const int64_t data = CompleteWaveDataSize(dir + "SONG.WAV");
        // At least one whole frame and fewer than all of them, so the output was closed properly
        // after an early end.
        QVERIFY(data >= 1536 && data < int64_t(w.ZelkConvertor.FrameMax()) * 1536);
        // The beep comes from the first run. The second, ended by the close, adds none.
        QCOMPARE(f.UI.Beeps, 1);

        // A close while the run is being set up ("Status: Initialising")
        // starts no run at all.
        {
            // A new set of forms with its own directory, because the output of the runs above
            // would get in the way of the check that no SONG.WAV appears.
            TForms h;
            h.MainFrm.show();
            const std::string early = TempDir("close-early");
            Open(h, {MakeTrack(early, "SONG", 10)});
            bool closed = false;
            h.UI.OnProcessMessages = [&] {
                // The status text marks the moment here: the converter has not begun to decode
                // yet, so its state could not be used as in the hooks above.
                if (!closed && h.MainFrm.StatusLabel->text() == QStringLiteral("Status: Initialising")) {
                    closed = true;
                    h.MainFrm.close();
                }
            };
            h.MainFrm.RunBut->click();
            QVERIFY(closed);
            QVERIFY(!h.MainFrm.isVisible());
            QCOMPARE(h.MainFrm.ZelkConvertor.State(), stStop);
            // No file at all, not even an empty one: the run must be given up before the output is
            // created.
            QVERIFY(!QFile::exists(QString::fromStdString(early + "SONG.WAV")));
            QCOMPARE(h.UI.Beeps, 0);
        }

        // Closing with nothing running asks nothing.
        TForms g;
        g.MainFrm.show();
        g.MainFrm.CloseBut->click();
        QVERIFY(!g.MainFrm.isVisible());
        QVERIFY(g.UI.Messages.empty());
    }

    // Adaptive Encoding during an encode run reaches the encoder at once
    // and does not offer Start in the middle of the run.
    void adaptiveDuringEncodeRun()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        const std::string dir = TempDir("adaptive");
        WriteWave(dir + "TAKE.WAV", 2, 44100, 16, 8);
        Open(f, {dir + "TAKE.WAV"});
        bool switched = false;
        // Collects over the whole run. Once true it stays true, so a single moment with Start
        // enabled is enough to fail the test at the end.
        bool startOffered = false;
        f.UI.OnProcessMessages = [&] {
            // The hook is also called outside encoding, for instance while the run is being set
            // up. Those calls must not count for either check.
            if (w.ZelkConvertor.State() != stEncoding)
                return;
            // At least 3, not exactly 3, so the switch still takes place if the hook misses that
            // count; the flag keeps it to one switch.
            if (!switched && w.ZelkConvertor.Processed() >= 3) {
                switched = true;
                w.Adaptive->trigger();
                QCOMPARE(w.ZelkConvertor.GetEncoderMode(), emAdaptive);
            }
            // Looked at after the switch in the same call as well, because changing the mode while
            // idle leaves Start enabled and must not do so here.
            startOffered = startOffered || w.RunBut->isEnabled();
        };
        w.RunBut->click();
        QVERIFY(switched);
        QVERIFY(!startOffered);
        QCOMPARE(w.MakeLabel->text(), QStringLiteral("NAX track using: High presision conversion "));
        // Start is held back for the run alone and comes back when it ends.
        QVERIFY(w.RunBut->isEnabled());
    }

    // Supplies the rows for remainingTimeText, which Qt Test runs once for each. The expected time
    // is the frames left times the elapsed milliseconds over the frames done, cut to whole
    // seconds.
    void remainingTimeText_data()
    {
        // The column names and types have to match the QFETCH lines of remainingTimeText; a
        // mismatch shows up when the test runs, not when it is built.
        QTest::addColumn<int>("elapsed");
        QTest::addColumn<int>("processed");
        QTest::addColumn<int>("frameMax");
        // Three parts in one string: ":-24" is a colon, no leading zero and 24 hours; ".012" would
        // be a dot, a leading zero and 12 hours.
        QTest::addColumn<QString>("format"); // separator, leading zero, 12-hour
        QTest::addColumn<QString>("expected");
        // 9900 frames x 50 ms = 495 s.
        QTest::newRow("24h no zero") << 5000 << 100 << 10000 << ":-24" << "0:08:15";
        QTest::newRow("24h zero, dots") << 5000 << 100 << 10000 << ".024" << "00.08.15";
        // One frame took 1000 ms, so the 72000 frames left take 72000 s, which is 20 hours.
        QTest::newRow("24h 20 hours") << 1000 << 1 << 72001 << ":024" << "20:00:00";
        // 45000 s is 12 hours 30 minutes. The expected hour is 00, with both digits even though
        // this format asks for no leading zero.
        QTest::newRow("24h 12 hours") << 1000 << 1 << 45001 << ":-24" << "00:30:00";
        // 86400 s is a full day, which starts again at zero.
        QTest::newRow("24 hours") << 1000 << 1 << 86401 << ":-24" << "00:00:00";
        // The space at the end is the place of the designator. The test passes "AM" as the morning
        // one, yet the expected text leaves it out and keeps the space.
        QTest::newRow("12h below an hour") << 5000 << 100 << 10000 << ":-12" << "00:08:15 ";
        QTest::newRow("12h zero below an hour") << 5000 << 100 << 10000 << ":012" << "00:08:15 ";
        QTest::newRow("12h one hour") << 1000 << 1 << 3601 << ":-12" << "1:00:00 ";
        // 46800 s is 13 hours, so the hour goes down to 1 and the evening designator appears.
        QTest::newRow("12h 13 hours") << 1000 << 1 << 46801 << ":-12" << "1:00:00 PM";
        // With no frame done there is no time per frame, and dividing by zero has to be avoided.
        // The idle text comes back.
        QTest::newRow("nothing processed") << 5000 << 0 << 10000 << ":-24" << "00:00:00";
        // More frames done than the track holds: 5 - 10 leaves -5 frames, and a time below zero is
        // shown as the idle text.
        QTest::newRow("negative") << 100000 << 10 << 5 << ":-24" << "00:00:00";
        // 99999 frames at 2000000000 ms each is about 2 x 10^14 ms, far beyond 32 bits. The idle
        // text is expected instead of a wrapped number.
        QTest::newRow("wrapping product") << 2000000000 << 1 << 100000 << ":-24" << "00:00:00";
        // A frame takes less than a millisecond: the time per frame is the
        // elapsed time over the frames done, not whole milliseconds.
        QTest::newRow("0.9 ms per frame") << 900 << 1000 << 100000 << ":-24" << "0:01:29";
        // 999990 frames x 0.2 ms = 199998 ms. That is 199.998 s, and the fraction is cut off, not
        // rounded: 199 s is 3:19.
        QTest::newRow("0.2 ms per frame") << 2 << 10 << 1000000 << ":-24" << "0:03:19";
        // 40000000 frames x 0.05 ms = 2000 s, or 33 minutes 20 seconds. In whole milliseconds the
        // time per frame would be 0 and so would the result.
        QTest::newRow("0.05 ms per frame, 12h") << 50 << 1000 << 40001000 << ":-12" << "00:33:20 ";
        // 8000000 frames x 0.6 ms = 4800 s, or 1 hour 20 minutes.
        QTest::newRow("long run, fast frames") << 600000 << 1000000 << 9000000 << ":024" << "01:20:00";
        // Nothing left is a real result and follows the format, so the hour has one digit. The
        // idle text "00:00:00" is for cases that can't be worked out.
        QTest::newRow("finished") << 900 << 1000 << 1000 << ":-24" << "0:00:00";
    }

    void remainingTimeText()
    {
        QFETCH(int, elapsed);
        QFETCH(int, processed);
        QFETCH(int, frameMax);
        QFETCH(QString, format);
        QFETCH(QString, expected);
        TLongTimeFormat f;
        f.Separator = format.left(1).toStdString();
        // Any sign other than 0 in the second place means no leading zero; the rows use a dash for
        // it.
        f.LeadingZeroHour = format[1] == QLatin1Char('0');
        f.TwelveHour = format.mid(2) == QStringLiteral("12");
        f.MorningDesignator = "AM"; // emptied for good by the status bar
        f.EveningDesignator = "PM";
        QCOMPARE(Q(RemainingTimeText(elapsed, processed, frameMax, f)), expected);
    }

    void longTimeFormatOfQt()
    {
        struct Case {
            const char* format;
            const char* separator;
            bool zero, twelve;
        };
        // The hour letters give the leading zero, and AP or ap alone gives the 12-hour clock:
        // "hh:mm:ss" is a 24-hour format although its h is small. The time zone letter t at the
        // end must not change the result.
        const Case cases[] = {{"HH:mm:ss t", ":", true, false},
                              {"h:mm:ss AP t", ":", false, true},
                              {"H.mm.ss", ".", false, false},
                              {"hh:mm:ss", ":", true, false},
                              {"hh:mm:ss ap", ":", true, true}};
        for (const Case& c : cases) {
            TLongTimeFormat f = LongTimeFormatOf(c.format, "AM", "PM");
            QCOMPARE(Q(f.Separator), QString::fromLatin1(c.separator));
            QCOMPARE(f.LeadingZeroHour, c.zero);
            QCOMPARE(f.TwelveHour, c.twelve);
        }
        // Both locales are built explicitly, so the outcome rests on Qt's own locale data and not
        // on the settings of the machine.
        QVERIFY(LongTimeFormatOf(QLocale(QLocale::English, QLocale::UnitedStates)).TwelveHour);
        TLongTimeFormat de = LongTimeFormatOf(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(!de.TwelveHour && de.LeadingZeroHour);
    }

    // The remaining time shown during a run, from the tick count.
    void remainingTimeInTheWindow()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        const std::string dir = TempDir("remaining");
        Open(f, {MakeTrack(dir, "SONG", 6)});
        uint32_t tick = 0xFFFFF000u; // the tick count wraps during the run
        // Time moves on by 10 s at each reading, not by the real clock. The expected texts hold
        // when a run reads the clock once at its start and once per frame; an additional reading
        // would shift them.
        w.TickCount = [&] { return tick += 10000; };
        // A fixed format, so the texts below don't depend on the locale. "H" gives an hour without
        // a leading zero, as the pattern at the end of the test expects.
        w.TimeFormat = LongTimeFormatOf("H:mm:ss", "", "PM");
        std::vector<QString> times;
        // Takes the place of the window's own handler, so it has to call that handler itself. The
        // label is read after the call, since the call is what writes the new time.
        w.ZelkConvertor.OnFrameFinished = [&](TZelkConvertor&) {
            w.ZelkConvertorFrameFinished();
            times.push_back(w.TimeLabel->text());
        };
        w.RunBut->click();
        const int32_t n = w.ZelkConvertor.FrameMax();
        // One entry per frame, which also keeps the index in the loop below within the vector.
        QCOMPARE(int(times.size()), n);
        // 10 s per frame: (n - k) x 10 seconds after frame k.
        for (int k = 1; k <= n; ++k) {
            // After frame k the elapsed time is k x 10 s, so each frame costs 10 s. With n = 7 and
            // k = 2 that leaves 50 s, shown as "0:00:50"; after the last frame it is "0:00:00".
            const int s = (n - k) * 10;
            QCOMPARE(times[size_t(k - 1)],
                     QStringLiteral("Rem Time: %1:%2:%3").arg(s / 3600).arg(s % 3600 / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0')));
        }
    }

    void audioDirectory()
    {
        const std::string win = TempDir("windows");
        // The root already ends in a slash, so none is added. The next line is the case where one
        // has to be.
        QCOMPARE(Q(VantorIniName("/")), QStringLiteral("/VANTOR.INI"));
        QCOMPARE(Q(VantorIniName("/wine/drive_c/windows")), QStringLiteral("/wine/drive_c/windows/VANTOR.INI"));
        // TempDir returns its path with a slash at the end. This is the same directory without it,
        // and the tests below use both forms.
        const std::string bare = win.substr(0, win.size() - 1);
        QCOMPARE(Q(ReadAudioDirectory(bare)), QString()); // no settings file

        // File, section and key found without regard to case.
        naxtest::WriteText(win + "vantor.ini", "[Display]\r\nAudioDirectory=/wrong\r\n[OPTIONS]\r\n ; a comment\r\n"
                                               "Other=1\r\n audiodirectory = /audio/here \r\n");
        // Has to pass over the key of the same name in [Display], the comment and the other key,
        // and to drop the spaces around name and value. The file is called vantor.ini here
        // although VantorIniName writes it in capitals.
        QCOMPARE(Q(ReadAudioDirectory(bare)), QStringLiteral("/audio/here"));
        QCOMPARE(Q(ReadAudioDirectory(win)), QStringLiteral("/audio/here"));
        naxtest::WriteText(win + "vantor.ini", "[Options]\r\nOther=1\r\n");
        QCOMPARE(Q(ReadAudioDirectory(bare)), QString());
        // The right key in the wrong section counts as not there.
        naxtest::WriteText(win + "vantor.ini", "[Elsewhere]\r\nAudioDirectory=/x\r\n");
        QCOMPARE(Q(ReadAudioDirectory(bare)), QString());

        // The Windows directory: the variable, else the Wine prefix's.
        const std::string prefix = TempDir("wineprefix");
        // Without the slash at the end, as WINEPREFIX is usually written; the expected paths add
        // it back from prefix.
        const std::string pfx = prefix.substr(0, prefix.size() - 1);
        {
            // Both variables are set here, which shows that NAX2WAV_WINDIR comes first. The braces
            // end the change before the next case.
            TEnvironment windir("NAX2WAV_WINDIR", QByteArray(bare.c_str()));
            TEnvironment wine("WINEPREFIX", QByteArray(pfx.c_str()));
            QCOMPARE(Q(WindowsDirectory()), Q(bare));
        }
        {
            TEnvironment windir("NAX2WAV_WINDIR", QByteArray());
            TEnvironment wine("WINEPREFIX", QByteArray(pfx.c_str()));
            // The prefix exists but has no drive_c/windows yet, so there is no Windows directory
            // to report. Creating it makes the same call succeed.
            QCOMPARE(Q(WindowsDirectory()), QString());
            std::filesystem::create_directories(prefix + "drive_c/windows");
            QCOMPARE(Q(WindowsDirectory()), Q(prefix + "drive_c/windows"));
        }

        // A DOS path through the prefix's drive mapping.
        const std::string target = TempDir("drive-d");
        std::filesystem::create_directories(target + "audio");
        std::filesystem::create_directories(prefix + "dosdevices");
        // Wine keeps its drives as links named "d:" in dosdevices. The link is made to a path
        // without a slash at the end.
        std::filesystem::create_directory_symlink(target.substr(0, target.size() - 1), prefix + "dosdevices/d:");
        // The drive letter becomes small to match the link, and AUDIO is matched to the existing
        // directory "audio" without regard to case.
        QCOMPARE(Q(MapDosPath("D:\\AUDIO", pfx)), Q(prefix + "dosdevices/d:/audio"));
        // There is no NEW directory to match, so the name stays as written. The backslash at the
        // end is kept as a slash.
        QCOMPARE(Q(MapDosPath("d:\\NEW\\", pfx)), Q(prefix + "dosdevices/d:/NEW/"));
        // With no link for drive E the path can't be mapped and comes back unchanged, as does a
        // path that is not a DOS path.
        QCOMPARE(Q(MapDosPath("E:\\AUDIO", pfx)), QStringLiteral("E:\\AUDIO"));
        QCOMPARE(Q(MapDosPath("/srv/audio", pfx)), QStringLiteral("/srv/audio"));

        // At start-up the open dialog starts there.
        naxtest::WriteText(prefix + "drive_c/windows/VANTOR.INI", "[Options]\nAudioDirectory=D:\\AUDIO\n");
        // Both variables have to be in place before TForms is built, because the main window looks
        // for the audio directory at start-up. Declared before f, they also outlast it.
        TEnvironment windir("NAX2WAV_WINDIR", QByteArray());
        TEnvironment wine("WINEPREFIX", QByteArray(pfx.c_str()));
        TForms f;
        QCOMPARE(Q(f.MainFrm.FileOpenDialog.InitialDir), Q(prefix + "dosdevices/d:/audio"));
        // No file is chosen. The test is after the request that the window passes to the dialog,
        // which is recorded either way.
        f.UI.OpenAnswers.push_back({});
        f.MainFrm.Open1->trigger();
        QCOMPARE(f.UI.OpenRequests.size(), size_t(1));
        const TOpenDialogRequest& r = f.UI.OpenRequests[0];
        QCOMPARE(Q(r.Title), QStringLiteral("Open Track or Wave"));
        QCOMPARE(Q(r.Filter),
                 QStringLiteral("Tracks And Waves|*.TRK;*.WAV|NAX Tracks [*.TRK]|*.TRK|Wave Files [*.WAV]|*.WAV"));
        QCOMPARE(r.FilterIndex, 1);
        QVERIFY(r.AllowMultiSelect && r.FileMustExist && r.PathMustExist);
        QCOMPARE(Q(r.InitialDir), Q(prefix + "dosdevices/d:/audio"));
        // The window's filter is one string of description and pattern pairs split by bars, with
        // semicolons between patterns. Qt wants one entry per pair with the patterns in round
        // brackets: "A|*.X;*.Y" becomes "A (*.X *.Y)".
        QCOMPARE(QtNameFilters(r.Filter),
                 (std::vector<std::string>{"Tracks And Waves (*.TRK *.WAV)", "NAX Tracks [*.TRK] (*.TRK)",
                                           "Wave Files [*.WAV] (*.WAV)"}));
    }

    void help()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Keyboard focus goes to widgets of the active window, and F1 below is sent to the widget
        // that has just been given it.
        w.activateWindow();
        // Held by reference, because its visibility is checked once more after the main window has
        // been closed.
        THelpWindow& h = *w.HelpWindow;
        // Gives the widget the focus, presses F1 on it and returns the page that help then shows.
        // The pages come up in the same help window one after another.
        auto f1 = [&](QWidget* on) {
            on->setFocus();
            QTest::keyClick(on, Qt::Key_F1);
            return h.CurrentPage();
        };
        QCOMPARE(f1(w.FileOpenBut), QStringLiteral("qrc:/help/open.html"));
        QVERIFY(h.isVisible());
        QCOMPARE(f1(w.StopBut), QStringLiteral("qrc:/help/stop.html"));
        // The Close button leads to the contents page, the same one that the Inhoud1 item opens.
        QCOMPARE(f1(w.CloseBut), QStringLiteral("qrc:/help/contents.html"));
        QTest::keyClick(w.File1, Qt::Key_F1);
        QCOMPARE(h.CurrentPage(), QStringLiteral("qrc:/help/file.html"));
        QTest::keyClick(w.Options, Qt::Key_F1);
        QCOMPARE(h.CurrentPage(), QStringLiteral("qrc:/help/options.html"));
        w.HelpvoorHelp1->trigger();
        QCOMPARE(h.CurrentPage(), QStringLiteral("qrc:/help/howto.html"));
        w.Inhoud1->trigger();
        QCOMPARE(h.CurrentPage(), QStringLiteral("qrc:/help/contents.html"));
        // The address alone could be set for a page that failed to load, so the browser must also
        // hold some text.
        QVERIFY(!h.Browser->toPlainText().isEmpty());

        // Every page has a title, and every link leads to a page.
        const QStringList pages = QDir(QStringLiteral(":/help")).entryList();
        QVERIFY(pages.size() >= 6);
        // Each of these help contexts has to map to a file that is really among the resources.
        for (int context : {2, 3, 5, 6})
            QVERIFY(pages.contains(THelpWindow::TopicOf(context)));
        const QRegularExpression href(QStringLiteral("href=\"([^\"]+)\""));
        for (const QString& page : pages) {
            QFile file(QStringLiteral(":/help/") + page);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            QVERIFY2(text.contains(QStringLiteral("<title>")), qPrintable(page));
            for (auto m = href.globalMatch(text); m.hasNext();) {
                const QString target = m.next().captured(1);
                // Targets are compared with bare file names in the help directory. A link to an
                // anchor or an outside address would fail here, so adding one means changing this
                // check too.
                QVERIFY2(pages.contains(target), qPrintable(page + QStringLiteral(" -> ") + target));
            }
        }

        // Closing the program lets go of help.
        w.close();
        // Help is a window of its own; left open, it would stay on the screen after the main
        // window is gone.
        QVERIFY(!h.isVisible());
    }

    void droppedFiles()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        const std::string dir = TempDir("drop");
        const std::string track = MakeTrack(dir, "SONG", 6);
        const std::string other = MakeTrack(dir, "OTHER", 3);
        naxtest::WriteText(dir + "NOTES.TXT", "x");
        // Plays a drag from entry to drop with the given files. The drop is sent even if the entry
        // was refused, so the drop handler has to make its own check. The mime data is owned here
        // and has to last until both events are handled.
        auto drop = [&](const std::vector<std::string>& files, bool* accepted) {
            QMimeData mime;
            QList<QUrl> urls;
            for (const std::string& file : files)
                urls << QUrl::fromLocalFile(Q(file));
            mime.setUrls(urls);
            QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            // Clears the accept flag first, so a true result can come only from the window's
            // handler.
            enter.ignore();
            QCoreApplication::sendEvent(&w, &enter);
            *accepted = enter.isAccepted();
            QDropEvent event(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&w, &event);
            // Lets work that the drop has put in the event queue run before the caller looks at
            // the result.
            QCoreApplication::processEvents();
        };
        bool accepted = true;
        drop({dir + "NOTES.TXT"}, &accepted);
        QVERIFY(!accepted);
        QVERIFY(w.ZelkConvertor.TrackName().empty());

        // One usable file is enough for the drop to be accepted. The text file is left out without
        // a message, and what remains is a single selection, so the window keeps its width.
        drop({track, dir + "NOTES.TXT"}, &accepted);
        QVERIFY(accepted);
        QCOMPARE(Q(w.ZelkConvertor.TrackName()), Q(track));
        QCOMPARE(w.Width(), 455);
        QVERIFY(f.UI.Messages.empty());

        // Nothing while a run is under way.
        bool duringRun = false;
        f.UI.OnProcessMessages = [&] {
            if (!duringRun && w.ZelkConvertor.State() == stDecoding) {
                // Set before the drop, because drop() processes events itself and the hook could
                // be entered again from there.
                duringRun = true;
                bool a = true;
                drop({other}, &a);
                // Ends the hook on failure, not the test; Qt Test still records the failure.
                QVERIFY(!a);
            }
        };
        w.RunBut->click();
        // Taken off before the next part, which drops files with no run under way.
        f.UI.OnProcessMessages = nullptr;
        QVERIFY(duringRun);
        QCOMPARE(Q(w.ZelkConvertor.TrackName()), Q(track));

        // Several files make a batch.
        f.UI.Answers.push_back(TModalResult::mrYes);    // overwrite SONG.WAV
        // The second answer in line: the finished run left SONG.WAV, so its overwrite question
        // comes first, then "Ready for conversion". OTHER has no output yet and needs no answer.
        f.UI.Answers.push_back(TModalResult::mrCancel); // not started
        drop({track, other}, &accepted);
        // The list keeps the order of the drop and shows names without their directory.
        QCOMPARE(w.ScMemo->AllLines(), (QStringList{"SONG.TRK", "OTHER.TRK"}));
        QVERIFY(f.UI.Shown(AppMessages::ReadyQuestion));
        QVERIFY(f.UI.Unanswered.empty());
    }
};

// Creates the QApplication that the widgets need and runs the slots in the order they are
// declared. The .moc file has to be included below because the Q_OBJECT class is defined in a
// source file, not a header.
QTEST_MAIN(MainFrmTest)
#include "MainFrmTest.moc"
