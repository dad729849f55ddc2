// Several files chosen at once: the checks, the two lists, the question
// before starting, the conversions one after the other and their stop.
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <filesystem>
#include <set>

#include "engine/FileKind.h"
#include "engine/EngineMessages.h"
#include "app/AppMessages.h"
#include "AppTestSupport.h"
#include "app/Controls.h"
#include "platform/FileNames.h"

using namespace nax;
using namespace apptest;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

const std::string Ready = AppMessages::ReadyQuestion;

void Open(TForms& f, const std::vector<std::string>& files)
{
    f.UI.OpenAnswers.push_back(files);
    f.MainFrm.FileOpenBut->click();
}

} // namespace

class BatchTest : public QObject {
    Q_OBJECT

private slots:
    void init() { qputenv("NAX2WAV_WINDIR", QByteArray()); }

    // A.TRK, B.WAV and C.TXT: C.TXT is reported and dropped, the other two
    // are converted, each in its own direction.
    void mixedSelection()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        const std::string dir = TempDir("batch-mixed");
        const std::string a = MakeTrack(dir, "A", 5);
        WriteWave(dir + "B.WAV", 2, 22050, 16, 4);
        naxtest::WriteText(dir + "C.TXT", "text");
        std::vector<QString> shownInputs;
        // The file being converted, as marked in the two lists.
        std::set<QString> marked;
        f.UI.OnProcessMessages = [&] {
            if (w.ZelkConvertor.BatchActive && w.ZelkConvertor.State() != stStop)
                marked.insert(w.ScMemo->Line(w.ScMemo->Highlighted()) + QStringLiteral(" > ") +
                              w.DsMemo->Line(w.DsMemo->Highlighted()) + QStringLiteral(" ") +
                              Q(ExtractFileName(w.ZelkConvertor.ConvertorMode() == cmDecoding
                                                    ? w.ZelkConvertor.TrackName()
                                                    : w.ZelkConvertor.WaveName())));
            if (shownInputs.empty()) {
                shownInputs = {w.ScMemo->AllLines().begin(), w.ScMemo->AllLines().end()};
                // Neither another selection nor a run on top of the checks.
                w.Open1->trigger();
                w.RunButClick();
            }
        };
        Open(f, {a, dir + "B.WAV", dir + "C.TXT"});

        QCOMPARE(shownInputs, (std::vector<QString>{"A.TRK", "B.WAV", "C.TXT"})); // listed before the checks
        QCOMPARE(f.UI.Texts(),
                 (std::vector<std::string>{WrongTypeMessage("C.TXT"), Ready, AppMessages::BatchFinished}));
        QCOMPARE(f.UI.Messages[1].Type, TMsgDlgType::mtInformation);
        QCOMPARE(f.UI.Messages[1].Buttons, TMsgDlgButtons(mbOK | mbCancel));
        QCOMPARE(f.UI.Messages[2].Type, TMsgDlgType::mtInformation);
        QCOMPARE(w.ScMemo->AllLines(), (QStringList{"A.TRK", "B.WAV"}));
        QCOMPARE(w.DsMemo->AllLines(), (QStringList{"a.wav", "b.trk"}));
        QCOMPARE(w.DestMemo->AllLines(), (QStringList{Q(dir + "A.WAV"), Q(dir + "B.TRK")}));
        QCOMPARE(w.SelPanel->Caption(), QStringLiteral("Selected: 2"));
        QCOMPARE(marked, (std::set<QString>{"A.TRK > a.wav A.TRK", "B.WAV > b.trk B.WAV"}));
        QCOMPARE(w.ScMemo->Highlighted(), -1);
        QCOMPARE(w.DsMemo->Highlighted(), -1);
        QCOMPARE(w.Width(), 589);
        QCOMPARE(w.width(), 581);
        QVERIFY(!w.ZelkConvertor.BatchActive);
        QVERIFY(CompleteWaveDataSize(dir + "A.WAV") > 0);
        QVERIFY(Exists(dir + "B.TRK"));
        QCOMPARE(f.UI.Beeps, 2);
        QCOMPARE(f.UI.OpenRequests.size(), size_t(1));
        QVERIFY(f.UI.Unanswered.empty());
    }

    // The window closed while the selection is checked: the checks end,
    // nothing is asked or converted.
    void closedDuringTheChecks()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        w.show();
        const std::string dir = TempDir("batch-close");
        const std::vector<std::string> files = {MakeTrack(dir, "T1", 3), MakeTrack(dir, "T2", 3)};
        bool closed = false;
        f.UI.OnProcessMessages = [&] {
            if (!closed) {
                closed = true;
                w.close();
            }
        };
        Open(f, files);
        QVERIFY(closed && !w.isVisible());
        QVERIFY(f.UI.Messages.empty());
        QVERIFY(!Exists(dir + "T1.WAV") && !Exists(dir + "T2.WAV"));
        QVERIFY(!w.ZelkConvertor.BatchActive);
    }

    // Two tracks whose WAVE files exist: Cancel at the first overwrite
    // question drops that track; Cancel at the start question converts
    // nothing and hides the batch column, the lists stay filled.
    void declinedOverwriteAndCancelledStart()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        const std::string dir = TempDir("batch-overwrite");
        const std::string one = MakeTrack(dir, "ONE", 3);
        const std::string two = MakeTrack(dir, "TWO", 3);
        naxtest::WriteText(dir + "ONE.WAV", "old one");
        naxtest::WriteText(dir + "TWO.WAV", "old two");
        f.UI.Answers = {TModalResult::mrCancel, TModalResult::mrYes, TModalResult::mrCancel};
        Open(f, {one, two});
        QCOMPARE(f.UI.Texts(),
                 (std::vector<std::string>{OverwriteQuestion(dir + "ONE.WAV"), EngineMessages::ConversionNotPossible,
                                           OverwriteQuestion(dir + "TWO.WAV"), Ready}));
        QCOMPARE(f.UI.Messages[0].Buttons, TMsgDlgButtons(mbYes | mbNo | mbCancel));
        QCOMPARE(w.ScMemo->AllLines(), QStringList{"TWO.TRK"});
        QCOMPARE(w.DsMemo->AllLines(), QStringList{"two.wav"});
        QCOMPARE(w.SelPanel->Caption(), QStringLiteral("Selected: 1"));
        QCOMPARE(w.Width(), 455);
        QCOMPARE(naxtest::ReadFile(dir + "ONE.WAV").size(), size_t(7));
        QCOMPARE(naxtest::ReadFile(dir + "TWO.WAV").size(), size_t(7));
        QCOMPARE(f.UI.Beeps, 0);
        QVERIFY(!w.ZelkConvertor.BatchActive);
    }

    // A stop during the second of three conversions ends the batch after
    // it, without "Finished"; the third file is not converted.
    void stopDuringSecondOfThree()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        const std::string dir = TempDir("batch-stop");
        const std::vector<std::string> files = {MakeTrack(dir, "T1", 4), MakeTrack(dir, "T2", 8),
                                                MakeTrack(dir, "T3", 4)};
        bool stopped = false;
        bool openDuringBatch = false;
        f.UI.OnProcessMessages = [&] {
            TZelkConvertor& c = w.ZelkConvertor;
            if (c.BatchActive && c.State() == stDecoding && c.TrackName() == files[1]) {
                // Open, Start and Save As do nothing during a batch.
                if (!openDuringBatch) {
                    openDuringBatch = true;
                    w.Open1->trigger();
                    w.RunButClick();
                    w.SaveAsClick();
                }
                if (!stopped && c.Processed() == 3) {
                    stopped = true;
                    f.UI.Answers.push_back(TModalResult::mrYes);
                    w.StopBut->click();
                }
            }
        };
        Open(f, files);
        QVERIFY(stopped);
        QCOMPARE(f.UI.Texts(), (std::vector<std::string>{Ready, AppMessages::StopQuestion}));
        QVERIFY(f.UI.OpenRequests.size() == 1 && f.UI.SaveRequests.empty());
        QVERIFY(CompleteWaveDataSize(dir + "T1.WAV") > 0);
        const int64_t second = CompleteWaveDataSize(dir + "T2.WAV");
        QVERIFY(second > 0 && second < 8 * 1536);
        QVERIFY(!Exists(dir + "T3.WAV"));
        QCOMPARE(f.UI.Beeps, 1);
        QVERIFY(!w.ZelkConvertor.BatchActive);
        QCOMPARE(w.ScMemo->Count(), 0);
        QCOMPARE(w.DsMemo->Count(), 0);
        QCOMPARE(w.Width(), 455);
        QCOMPARE(w.StatusLabel->text(), QStringLiteral("Status: Stop"));
        QVERIFY(w.FileOpenBut->isEnabled());
    }

    // A stop between two files: the batch ends there, nothing more is
    // converted and no message about a missing name follows.
    void stopBetweenFiles()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        const std::string dir = TempDir("batch-between");
        const std::vector<std::string> files = {MakeTrack(dir, "T1", 3), MakeTrack(dir, "T2", 3)};
        bool stopped = false;
        f.UI.OnProcessMessages = [&] {
            TZelkConvertor& c = w.ZelkConvertor;
            if (!stopped && c.BatchActive && c.State() == stStop && Exists(dir + "T1.WAV") &&
                c.TrackName() == files[1]) {
                stopped = true;
                f.UI.Answers.push_back(TModalResult::mrYes);
                w.StopBut->click();
            }
        };
        Open(f, files);
        QVERIFY(stopped);
        QCOMPARE(f.UI.Texts(), (std::vector<std::string>{Ready, AppMessages::StopQuestion}));
        QVERIFY(!Exists(dir + "T2.WAV"));
        QVERIFY(!w.ZelkConvertor.BatchActive);
    }

    // Every file dropped: "Selected: 0" and no question.
    void everyFileDropped()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        const std::string dir = TempDir("batch-none");
        naxtest::WriteText(dir + "X.TXT", "x");
        naxtest::WriteText(dir + "BAD.TRK", "not a track");
        Open(f, {dir + "X.TXT", dir + "BAD.TRK"});
        QCOMPARE(f.UI.Texts(),
                 (std::vector<std::string>{WrongTypeMessage("X.TXT"), FormatMessage(EngineMessages::InvalidTrack, dir + "BAD.TRK")}));
        QCOMPARE(w.SelPanel->Caption(), QStringLiteral("Selected: 0"));
        QCOMPARE(w.ScMemo->Count(), 0);
        QCOMPARE(w.Width(), 589);
        QVERIFY(!w.ZelkConvertor.BatchActive);
    }

    // A WAVE file the reader refuses ends the checks at once: its message,
    // no start question, the lists as they were.
    void refusedWaveEndsTheChecks()
    {
        TForms f;
        TMainFrm& w = f.MainFrm;
        const std::string dir = TempDir("batch-riff");
        const std::string a = MakeTrack(dir, "A", 3);
        naxtest::WriteText(dir + "B.WAV", "RIFF....this is no WAVE file at all");
        Open(f, {a, dir + "B.WAV", MakeTrack(dir, "C", 3)});
        QCOMPARE(f.UI.Messages.size(), size_t(1));
        QCOMPARE(f.UI.Messages[0].Type, TMsgDlgType::mtError);
        QVERIFY(!f.UI.Shown(Ready));
        QCOMPARE(w.DsMemo->AllLines(), QStringList{"a.wav"});
        QVERIFY(!w.ZelkConvertor.BatchActive);
        QVERIFY(!Exists(dir + "A.WAV"));
    }
};

QTEST_MAIN(BatchTest)
#include "BatchTest.moc"
