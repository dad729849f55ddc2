// The archive window on a small tree: the table's rows and columns, sorting
// and filtering, the damaged marks and envelopes, listening through a sink
// that records what it is given, and the File menu's way in.
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include "AppTestSupport.h"
#include "TrackText.h"
#include "app/ArchiveWindow.h"
#include "engine/TrackCheck.h"
#include "engine/TrackLevels.h"
#include "track/TrackMessages.h"

using namespace nax;
using namespace apptest;

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Takes what the source gives, a few frames at a time as a sound card
// would, and keeps it.
class TRecordingSink : public TAudioSink {
public:
    explicit TRecordingSink(QByteArray* record, int* rate) : Record(record), Rate(rate) {}
    bool Start(QIODevice& source, int sampleRate) override
    {
        *Rate = sampleRate;
        // The array belongs to the test and outlives the sink; clearing it here leaves only the
        // latest playback in it.
        Record->clear();
        Source = &source;
        Timer.setInterval(1);
        QObject::connect(&Timer, &QTimer::timeout, [this] {
            // Room for four frames, each 384 samples of two channels at two bytes, 1536 bytes in
            // all. A track of 229 frames thus takes at least 58 timer ticks, which leaves the test
            // time to see the window playing.
            char buffer[4 * 1536];
            const qint64 n = Source->read(buffer, sizeof buffer);
            // The first read that yields nothing counts as the end of the track, and Drained
            // reports it from then on.
            if (n > 0)
                Record->append(buffer, static_cast<qsizetype>(n));
            else
                Empty = true;
        });
        Timer.start();
        return true;
    }
    void Stop() override { Timer.stop(); }
    // Bytes count as played as soon as they are taken, so the position shown by the window has no
    // sound card delay in it.
    qint64 PlayedBytes() const override { return Record->size(); }
    bool Drained() const override { return Empty; }

private:
    QByteArray* Record;
    int* Rate;
    QIODevice* Source = nullptr;
    QTimer Timer;
    bool Empty = false;
};

// Length and start are in frames: 50 frames from start 20 cover the fragment's frames 20 to 69,
// counted from zero. An empty stem makes an entry of silence.
naxtest::TrackEntry Entry(const std::string& stem, int frames, int start)
{
    return {stem, std::to_string(frames), std::to_string(start)};
}

// The names of the table's rows as shown, top to bottom.
QStringList Shown(TArchiveWindow& w, int column = TArchiveModel::colName)
{
    // Read through the proxy, so the list follows the current sorting and filter.
    QStringList names;
    for (int r = 0; r < w.Proxy->rowCount(); ++r)
        names << w.Proxy->index(r, column).data().toString();
    return names;
}

// Gives a row of the model, not of the view, so sorting and filtering do not change it. Model->Row
// and SelectRow are called with this number; for the view's selection it must first be mapped
// through the proxy. The result is -1 when no row has the name.
int RowOf(TArchiveWindow& w, const QString& name)
{
    for (int r = 0; r < w.Model->rowCount(); ++r)
        if (w.Model->Row(r).Name == name)
            return r;
    return -1;
}

// Checks the archive window against one small tree that initTestCase writes before the first test.
// The tests open their own windows on that tree and wait for Finished before they look at results,
// since rows, states and envelopes arrive while the event loop runs. Expected values follow from
// the frame counts in the tree, so a change to an entry there has to be carried through the
// durations, envelopes and sizes below. Decoded output goes to separate directories, which keeps
// the tree the same for later tests.
class ArchiveTest : public QObject {
    Q_OBJECT

    std::string Dir;
    std::vector<uint8_t> Sample;
    QByteArray Recorded;
    int RecordedRate = 0;

    // The sink writes into Recorded and RecordedRate of the test object, so both can still be read
    // after the window has let go of its sink.
    std::unique_ptr<TArchiveWindow> Open()
    {
        auto w = std::make_unique<TArchiveWindow>(Dir, std::vector<std::string>{naxtest::CoefficientFile()},
                                                  [this] { return std::make_unique<TRecordingSink>(&Recorded, &RecordedRate); });
        w->show();
        return w;
    }

    // The decode run's WAVE data of a track.
    QByteArray Decoded(const std::string& track)
    {
        naxtest::RecordingUserInterface ui;
        TZelkConvertor conv(ui, {naxtest::CoefficientFile()});
        const std::string out = TempDir("archive-decode") + "OUT.WAV";
        conv.SetTrackName(track);
        conv.SetWaveName(out);
        conv.Decode();
        std::vector<uint8_t> b = naxtest::ReadFile(out);
        // The samples start after 44 bytes of header. QByteArray copies them, so the result stays
        // valid when the vector goes.
        return QByteArray(reinterpret_cast<const char*>(b.data()) + 44, static_cast<qsizetype>(b.size() - 44));
    }

private slots:
    void initTestCase()
    {
        Dir = TempDir("archive");
        Sample = naxtest::ReadFile(naxtest::SourceDir() + "data/sample/AF000001.MPP");
        std::vector<uint8_t> levels = naxtest::ReadFile(naxtest::SourceDir() + "data/sample/AF000001.LVL");
        // One entry over all 229 frames. CHIME.TRK and BAD.TRK share this text; they differ only
        // through the fragment lying beside each of them.
        const std::string chime = naxtest::TrackText({Entry("AF000001", 229, 0)});
        QVERIFY(naxtest::Run("mkdir -p " + naxtest::Quote(Dir + "box1") + " " + naxtest::Quote(Dir + "box2/tapes")) == 0);
        // box1: the sample and a part of it around a silence entry.
        naxtest::WriteFile(Dir + "box1/AF000001.MPP", Sample);
        naxtest::WriteFile(Dir + "box1/AF000001.LVL", levels);
        naxtest::WriteText(Dir + "box1/CHIME.TRK", chime);
        // 50 + 100 + 10 frames make 160, the envelope length expected later.
        naxtest::WriteText(Dir + "box1/PART.TRK",
                           naxtest::TrackText({Entry("AF000001", 50, 20), Entry("", 100, 0), Entry("AF000001", 10, 0)}));
        // box2: frame 101 damaged, and no level file.
        std::vector<uint8_t> damaged = Sample;
        // Skips a hundred frames of 420 bytes, so byte 42002 is the third byte of the 101st frame.
        // The fragment keeps its length, and the other frames stay intact.
        damaged[2 + 420 * 100] = 0;
        naxtest::WriteFile(Dir + "box2/AF000001.MPP", damaged);
        naxtest::WriteText(Dir + "box2/BAD.TRK", chime);
        // box2/tapes: a fragment missing.
        naxtest::WriteText(Dir + "box2/tapes/GONE.TRK", naxtest::TrackText({Entry("AF000009", 300, 0)}));
    }

    void rowsColumnsAndStates()
    {
        auto w = Open();
        QCOMPARE(w->windowTitle(), Q("NAX Archive - " + Dir));
        QTRY_VERIFY_WITH_TIMEOUT(w->Finished(), 20000);
        QVERIFY(w->Filled());
        QVERIFY(w->FilledAfterMs() > 0);
        QCOMPARE(w->Model->columnCount(), 7);
        QStringList headers;
        for (int c = 0; c < w->Model->columnCount(); ++c)
            headers << w->Model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        QCOMPARE(headers, (QStringList{"Name", "Folder", "Duration", "Rate", "Entries", "State", "Level"}));

        // Sorted by folder at first; within one folder in name order.
        QCOMPARE(Shown(*w), (QStringList{"CHIME.TRK", "PART.TRK", "BAD.TRK", "GONE.TRK"}));
        QCOMPARE(Shown(*w, TArchiveModel::colFolder), (QStringList{"box1", "box1", "box2", "box2/tapes"}));
        // A frame lasts 384 / 44100 seconds: 229 frames give 1.99 s, 160 give 1.39 s and 300 give
        // 2.61 s, shown to one decimal. GONE.TRK has a duration although its fragment is missing,
        // since the length comes from the track's entry.
        QCOMPARE(Shown(*w, TArchiveModel::colDuration), (QStringList{"0:02.0", "0:01.4", "0:02.0", "0:02.6"}));
        QCOMPARE(Shown(*w, TArchiveModel::colRate), (QStringList{"44.1 kHz", "44.1 kHz", "44.1 kHz", "44.1 kHz"}));
        QCOMPARE(Shown(*w, TArchiveModel::colEntries), (QStringList{"1", "3", "1", "1"}));
        QCOMPARE(Shown(*w, TArchiveModel::colState), (QStringList{"sound", "sound", "damaged", "damaged"}));

        // The damaged marks: the ranges from the check, on the row and in
        // the large view of the selected track.
        const TArchiveRow& bad = w->Model->Row(RowOf(*w, "BAD.TRK"));
        // Ranges count frames from one and include both ends, so a single bad frame has the same
        // number twice.
        QCOMPARE(bad.Damaged, (TFrameRanges{{101, 101}}));
        QCOMPARE(bad.Problems, QStringLiteral("frame 101 is not a valid frame"));
        const TArchiveRow& gone = w->Model->Row(RowOf(*w, "GONE.TRK"));
        QCOMPARE(gone.Damaged, (TFrameRanges{{1, 300}}));
        QVERIFY(gone.Problems.contains("entry 1: fragment AF000009.MPP missing (frames 1-300)"));
        w->SelectRow(RowOf(*w, "BAD.TRK"));
        QCOMPARE(w->Envelope->Damaged(), (TFrameRanges{{101, 101}}));
        QCOMPARE(w->Envelope->Frames(), 229);
        QVERIFY(w->DetailLabel->text().contains("frame 101 is not a valid frame"));
        QVERIFY(!bad.Picture.isNull());

        // Envelopes: the level file's words; a part of it from its start
        // frame, silence as zero; decoded peaks where the level file is
        // missing, close to the encoder's.
        const std::vector<uint8_t> lvl = naxtest::ReadFile(Dir + "box1/AF000001.LVL");
        // Level words are stored low byte first: the bytes 34 12 give 0x1234. The shift binds
        // tighter than the or, so it moves the second byte only.
        auto word = [&lvl](int k) { return static_cast<uint16_t>(lvl[2 * k] | lvl[2 * k + 1] << 8); };
        const TArchiveRow& chime = w->Model->Row(RowOf(*w, "CHIME.TRK"));
        QCOMPARE(chime.Envelope->Words.size(), size_t(229));
        for (int k = 0; k < 229; ++k)
            QCOMPARE(chime.Envelope->Words[static_cast<size_t>(k)], word(k));
        const TArchiveRow& part = w->Model->Row(RowOf(*w, "PART.TRK"));
        QCOMPARE(part.Envelope->Words.size(), size_t(160));
        // The words checked lie at the borders between entries: 0 to 49 are the fragment's 20 to
        // 69, 50 to 149 are silence, and 150 onwards starts again at the fragment's word 0. A
        // shift by one frame would show here.
        QCOMPARE(part.Envelope->Words[0], word(20));
        QCOMPARE(part.Envelope->Words[49], word(69));
        QCOMPARE(part.Envelope->Words[50], uint16_t(0));
        QCOMPARE(part.Envelope->Words[149], uint16_t(0));
        QCOMPARE(part.Envelope->Words[150], word(0));
        QCOMPARE(bad.Envelope->Unknown, 0);
        int close = 0;
        // Counts the frames whose left level is within two steps of the level file's. Decoded
        // peaks need not match exactly, so up to 29 of the 229 frames may lie further off.
        for (int k = 0; k < 229; ++k)
            close += std::abs(LeftLevel(bad.Envelope->Words[static_cast<size_t>(k)]) - LeftLevel(word(k))) <= 2;
        QVERIFY2(close >= 200, qPrintable(QString::number(close)));
    }

    void sortingAndFiltering()
    {
        auto w = Open();
        QTRY_VERIFY_WITH_TIMEOUT(w->Finished(), 20000);
        // Only the ends are compared, because CHIME.TRK and BAD.TRK are equally long and their
        // order between PART.TRK with 160 frames and GONE.TRK with 300 is left open.
        w->Table->sortByColumn(TArchiveModel::colDuration, Qt::AscendingOrder);
        QCOMPARE(Shown(*w).first(), QStringLiteral("PART.TRK"));
        QCOMPARE(Shown(*w).last(), QStringLiteral("GONE.TRK"));
        w->Table->sortByColumn(TArchiveModel::colName, Qt::DescendingOrder);
        QCOMPARE(Shown(*w), (QStringList{"PART.TRK", "GONE.TRK", "CHIME.TRK", "BAD.TRK"}));
        // The order of states is not that of their texts: sorted as text, descending order would
        // put "sound" ahead of "damaged".
        w->Table->sortByColumn(TArchiveModel::colState, Qt::DescendingOrder);
        QCOMPARE(Shown(*w, TArchiveModel::colState).first(), QStringLiteral("damaged"));
        w->Table->sortByColumn(TArchiveModel::colEntries, Qt::DescendingOrder);
        QCOMPARE(Shown(*w).first(), QStringLiteral("PART.TRK"));

        // Typed in lower case on purpose: the filter has to find CHIME.TRK regardless of case.
        QTest::keyClicks(w->FilterEdit, "ch");
        QCOMPARE(Shown(*w), QStringList{"CHIME.TRK"});
        w->FilterEdit->setText("TRK");
        QCOMPARE(w->Proxy->rowCount(), 4);
        w->FilterEdit->setText("nothing like it");
        QCOMPARE(w->Proxy->rowCount(), 0);
        // With no row left in view the selection must go too, otherwise Play would act on a track
        // the user cannot see.
        QCOMPARE(w->SelectedRow(), -1);
        QVERIFY(!w->PlayBut->isEnabled());
        w->FilterEdit->clear();
        QCOMPARE(w->Proxy->rowCount(), 4);
    }

    void playingGivesTheDecodesSamples()
    {
        auto w = Open();
        QTRY_VERIFY_WITH_TIMEOUT(w->Finished(), 20000);
        const int row = RowOf(*w, "CHIME.TRK");
        w->SelectRow(row);
        QVERIFY(w->PlayBut->isEnabled());
        QTest::mouseClick(w->PlayBut, Qt::LeftButton);
        QVERIFY(w->Playing());
        QVERIFY(w->StopBut->isEnabled());
        // Catches the position while the sink is still taking frames; the next wait then needs the
        // window to end playback by itself once the source is drained.
        QTRY_VERIFY(w->Envelope->Position() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!w->Playing(), 20000);
        QCOMPARE(RecordedRate, 44100);
        const QByteArray decoded = Decoded(Dir + "box1/CHIME.TRK");
        QCOMPARE(decoded.size(), 229 * 1536);
        QCOMPARE(Recorded.size(), decoded.size());
        // A playback from the start has to match the decode run byte for byte, all 229 * 1536 =
        // 351744 bytes of it.
        QVERIFY(Recorded == decoded);

        // A click on the envelope plays from the frame under it; Stop ends it.
        const int x = w->Envelope->XOf(150) + 1;
        QTest::mouseClick(w->Envelope, Qt::LeftButton, {}, QPoint(x, w->Envelope->height() / 2));
        QVERIFY(w->Playing());
        QTRY_VERIFY_WITH_TIMEOUT(!w->Playing(), 20000);
        const int32_t from = w->Envelope->FrameAt(x);
        QVERIFY(from >= 149 && from <= 151);
        // Playback runs from the clicked frame to the end: starting at 150 leaves 79 frames, or
        // 121344 bytes.
        QCOMPARE(Recorded.size(), (229 - from) * 1536);
        // After two frames of warm-up the samples are the run's to within one step.
        int worst = 0;
        // 768 values are one frame of both channels, the first one heard after the jump; its
        // counterpart in the full decode starts from * 1536 bytes in.
        for (int i = 0; i < 768; ++i) {
            const int a = reinterpret_cast<const int16_t*>(Recorded.constData())[i];
            const int b = reinterpret_cast<const int16_t*>(decoded.constData() + from * 1536)[i];
            worst = std::max(worst, std::abs(a - b));
        }
        QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));

        // The space bar starts and stops; Stop stops.
        w->activateWindow();
        // Keyboard focus needs an active window, and activation is up to the window system, so the
        // test waits for it before sending keys.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->Table->setFocus();
        QTest::keyClick(w->Table, Qt::Key_Space);
        QVERIFY(w->Playing());
        QTest::keyClick(w->Table, Qt::Key_Space);
        QVERIFY(!w->Playing());
        // Started once more so that the Stop button has a playback to end.
        QTest::keyClick(w->Table, Qt::Key_Space);
        QVERIFY(w->Playing());
        QTest::mouseClick(w->StopBut, Qt::LeftButton);
        QVERIFY(!w->Playing());
        QCOMPARE(w->Envelope->Position(), -1);
    }

    // Without a sink of its own the window asks the system for an audio
    // output; where there is none, Play is off and says why.
    void withoutAudioOutputPlayIsOff()
    {
        QString why;
        // The test only makes sense without an audio output. The call also fills in the reason,
        // which the button's tooltip must then repeat word for word.
        if (SystemAudioAvailable(&why))
            QSKIP("this machine has an audio output");
        TArchiveWindow w(Dir, {naxtest::CoefficientFile()});
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(w.Finished(), 20000);
        w.SelectRow(RowOf(w, "CHIME.TRK"));
        QVERIFY(!w.PlayBut->isEnabled());
        QCOMPARE(w.PlayBut->toolTip(), why);
        QVERIFY(!why.isEmpty());
        // A direct call goes past the disabled button, so Play itself has to refuse as well.
        w.Play();
        QVERIFY(!w.Playing());
    }

    void aFolderThatIsNotThere()
    {
        TArchiveWindow w(Dir + "nothing-here", {naxtest::CoefficientFile()});
        w.show();
        // A failed listing must still lead to Finished, or whoever waits for the window would wait
        // in vain.
        QTRY_VERIFY_WITH_TIMEOUT(w.Finished(), 20000);
        QCOMPARE(w.Model->rowCount(), 0);
        QVERIFY2(w.StatusLabel->text().contains(Q("Cannot list " + Dir + "nothing-here: not a folder")),
                 qPrintable(w.StatusLabel->text()));
        QVERIFY(!w.PlayBut->isEnabled() && !w.ConvertBut->isEnabled());
    }

    // The selected rows decode into the chosen folder, keeping the tree; a
    // damaged track up to its damaged frame; one bar for the selection.
    void convertingTheSelection()
    {
        // An Answer without a value stands for a cancelled dialog. The object is declared before
        // the window that uses it, so it is destroyed after it.
        struct TFolderUI : TScriptedUI {
            std::optional<std::string> FolderDialog(const std::string&) override { return Answer; }
            std::optional<std::string> Answer;
        } ui;
        const std::string out = TempDir("archive-out") + "wave";
        ui.Answer = out;
        TArchiveWindow w(Dir, {naxtest::CoefficientFile()}, {}, &ui);
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(w.Finished(), 20000);
        // Drops whatever is selected so far, so that exactly the three tracks named below are
        // converted and PART.TRK stays out.
        w.Table->clearSelection();
        for (const char* name : {"CHIME.TRK", "BAD.TRK", "GONE.TRK"}) {
            // The table's selection works on proxy indexes, hence the mapping from the model's
            // row. Select adds to what is already chosen, and Rows widens it to the whole row.
            const QModelIndex index = w.Proxy->mapFromSource(w.Model->index(RowOf(w, name), 0));
            w.Table->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        QVERIFY(w.ConvertBut->isEnabled());
        QTest::mouseClick(w.ConvertBut, Qt::LeftButton);
        // Checked without a wait: the click returns only when the whole selection has been dealt
        // with.
        QVERIFY(!w.Converting());
        QCOMPARE(w.Progress->value(), 1000);
        QVERIFY2(w.StatusLabel->text().contains(
                     Q("1 decoded, 1 broken off at a damaged frame, 1 not converted into " + out)),
                 qPrintable(w.StatusLabel->text()));
        // The missing fragment was reported when the track was checked.
        QVERIFY(ui.Shown(nax::FormatMessage(nax::TrackMessages::MissingDataFile, Dir + "box2/tapes/AF000009.MPP")));
        QCOMPARE(CompleteWaveDataSize(out + "/box1/CHIME.WAV"), int64_t(229 * 1536));
        // The 100 frames ahead of damaged frame 101 are kept, 153600 bytes, and the sizes in the
        // header must agree with the shortened file.
        QCOMPARE(CompleteWaveDataSize(out + "/box2/BAD.WAV"), int64_t(100 * 1536));
        QVERIFY(!Exists(out + "/box2/tapes/GONE.WAV"));
        std::vector<uint8_t> wave = ReadBytes(out + "/box1/CHIME.WAV");
        QVERIFY(QByteArray(reinterpret_cast<const char*>(wave.data()) + 44, 229 * 1536) ==
                Decoded(Dir + "box1/CHIME.TRK"));
    }

    // The File menu's item after the Part's own, before Exit, opens the
    // window on the folder chosen.
    void browseFolderFromTheFileMenu()
    {
        struct TFolderUI : TScriptedUI {
            std::optional<std::string> FolderDialog(const std::string& title) override
            {
                Titles.push_back(title);
                return Answer;
            }
            std::optional<std::string> Answer;
            std::vector<std::string> Titles;
        } ui;
        TMainFrm frm(ui, {naxtest::CoefficientFile()});
        QStringList items;
        for (QAction* a : frm.File1->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(items, (QStringList{"O&pen...", "Sa&ve As...", "&Browse Folder...", "-", "E&xit"}));

        // The form gives no pointer to the window it opens, so it is looked up among the
        // application's top-level widgets; the cast yields null for those of another class.
        auto archives = [] {
            QList<TArchiveWindow*> found;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* a = qobject_cast<TArchiveWindow*>(top))
                    found << a;
            return found;
        };
        frm.BrowseFolder->trigger(); // cancelled
        // The title is recorded even for the cancelled dialog, which shows that the question was
        // asked and that no window followed from it.
        QCOMPARE(ui.Titles, std::vector<std::string>{"Browse Folder"});
        QVERIFY(archives().isEmpty());
        ui.Answer = Dir;
        frm.BrowseFolder->trigger();
        QCOMPARE(archives().size(), 1);
        // A QPointer turns null when its object is deleted, which a plain pointer could not show
        // after the close below.
        QPointer<TArchiveWindow> w = archives().first();
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), Q("NAX Archive - " + Dir));
        QTRY_VERIFY_WITH_TIMEOUT(w->Finished(), 20000);
        QCOMPARE(w->Model->rowCount(), 4);
        // Closing has to delete the window, not just hide it. The deletion may wait for the event
        // loop, so the check that follows is repeated until it holds.
        w->close();
        QTRY_VERIFY(w.isNull());
    }
};

} // namespace

// Generates the main function, which creates the application and runs the private slots. The moc
// output is included after it because the Q_OBJECT class is defined in this source and not in a
// header.
QTEST_MAIN(ArchiveTest)
#include "ArchiveTest.moc"
