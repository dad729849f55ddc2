// The archive window: every track below a folder in a table (name, folder,
// duration, rate, entries, state and a picture of its level envelope),
// filled and checked in the background; the selected track's envelope
// large, with its damaged ranges; listening to it; decoding the selected
// tracks into a folder.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractTableModel>
#include <QImage>
#include <QSortFilterProxyModel>
#include <QWidget>

#include "app/AppUserInterface.h"
#include "app/ArchiveAudio.h"
#include "app/EnvelopeView.h"
#include "engine/TrackLevels.h"
#include "engine/Zelkcon.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;

namespace nax {

class TArchiveBatch;

enum class TRowState { rsChecking, rsSound, rsDamaged };

struct TArchiveRow {
    std::string Path;
    QString Name;   // the track's file name
    QString Folder; // its folder relative to the browsed one ("." for that one)
    bool Inspected = false;
    bool Checked = false;
    bool LevelsComplete = false; // every frame's level known, or no more to learn
    int32_t Frames = 0;
    int32_t Rate = 0;
    int Entries = 0;
    double Seconds = 0;
    TRowState State = TRowState::rsChecking;
    QString Problems; // one line each
    TFrameRanges Damaged;
    std::shared_ptr<const TLevelEnvelope> Envelope;
    QImage Picture;
};

class TArchiveModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { colName, colFolder, colDuration, colRate, colEntries, colState, colLevel, ColumnCount };
    // The role the proxy sorts by: numbers for the numeric columns.
    static constexpr int SortRole = Qt::UserRole;
    static constexpr int PictureRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void SetRows(std::vector<TArchiveRow> rows);
    const TArchiveRow& Row(int row) const { return Rows[static_cast<size_t>(row)]; }
    TArchiveRow& MutableRow(int row) { return Rows[static_cast<size_t>(row)]; }
    void RowChanged(int row);

    static QString StateText(TRowState state);

private:
    std::vector<TArchiveRow> Rows;
};

class TArchiveWindow : public QWidget {
    Q_OBJECT
public:
    // coefficientFiles as for the filter (empty: the program's own).
    // sink: where playing goes; empty: the system's audio output.
    // ui: the questions and the folder dialog of converting (none: the
    // window converts nothing).
    explicit TArchiveWindow(const std::string& folder, std::vector<std::string> coefficientFiles = {},
                            std::function<std::unique_ptr<TAudioSink>()> sink = {},
                            TAppUserInterface* ui = nullptr, QWidget* parent = nullptr);
    ~TArchiveWindow() override;

    // True once every row has its state and its envelope.
    bool Finished() const { return Remaining == 0 && Listed; }
    bool Filled() const { return Listed && Uninspected == 0; }
    // Milliseconds from opening until every row showed its duration.
    double FilledAfterMs() const { return FilledMs; }
    bool Playing() const { return Sink != nullptr; }
    // The model row of the selected track, or -1.
    int SelectedRow() const;
    void SelectRow(int modelRow);

    // Decodes the selected tracks into a folder chosen in the folder dialog.
    void ConvertSelected();
    bool Converting() const { return Batch != nullptr; }

    void Play();
    void PlayFrom(int32_t frame);
    void StopPlaying();
    // The space bar.
    void PlayOrStop();

    TArchiveModel* Model;
    QSortFilterProxyModel* Proxy;
    QLineEdit* FilterEdit;
    QTableView* Table;
    TEnvelopeView* Envelope;
    QLabel* DetailLabel;
    QPushButton* PlayBut;
    QPushButton* StopBut;
    QPushButton* ConvertBut;
    QProgressBar* Progress;
    QLabel* StatusLabel;

signals:
    void TableFilled();
    void AllDone();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void StartBackground();
    void StopBackground();
    void Listed_(std::vector<TArchiveRow> rows);
    void Work(size_t job);
    void SelectionChanged();
    void ShowDetail();
    void Tick();
    void UpdateStatus();
    void Post(std::function<void()> update);
    static bool RowDone(const TArchiveRow& row);
    // A row's data changed; wasDone: whether it was complete before.
    void Updated(int row, bool wasDone);
    void Progressed();

    std::string Folder;
    std::vector<std::string> CoefficientFiles;
    std::function<std::unique_ptr<TAudioSink>()> SinkFactory;
    bool AudioAvailable = false;
    QString NoAudioReason;

    // Background work: the listing, then per track three jobs in three
    // rounds (what it holds and its level file; the check; decoded levels
    // where level files are missing), run by a few threads.
    std::atomic<bool> Cancel{false};
    std::thread Coordinator;
    std::vector<std::string> Paths; // fixed once listed
    std::atomic<size_t> NextJob{0};
    bool Listed = false;
    int Uninspected = 0;
    int Remaining = 1; // rows not yet inspected, checked and with their levels
    bool AllDoneSent = false;
    int CheckedCount = 0;
    int DamagedCount = 0;
    double TotalSeconds = 0;
    double FilledMs = 0;
    std::chrono::steady_clock::time_point Opened;

    TAppUserInterface* UI;
    std::unique_ptr<TZelkConvertor> Convertor;
    TArchiveBatch* Batch = nullptr;
    bool CloseWhenConverted = false;
    QString LastConversion;
    QString ListErrors; // folders that could not be listed, with the reason

    std::unique_ptr<TTrackAudioSource> Source;
    std::unique_ptr<TAudioSink> Sink;
    int PlayingRow = -1;
    QTimer* PositionTimer;
};

// The window's caption: "NAX Archive - " and the folder.
QString ArchiveCaption(const std::string& folder);

} // namespace nax
