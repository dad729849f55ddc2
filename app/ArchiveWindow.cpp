/*
 * Lists a folder's tracks in a table that background threads fill while the window is in use. The
 * coordinator thread finds the files, then its workers take numbered jobs that inspect, check and
 * measure each track; their results reach the rows only through Post, in the window's own thread.
 * The selected row drives the detail text, the envelope, playing and converting. Batch is set
 * while a conversion runs inside ConvertSelected, and playing is held back until it is null again.
 * The threads must be joined before the members they read are destroyed.
 */
#include "app/ArchiveWindow.h"

#include <algorithm>
#include <cstdio>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ArchiveConvert.h"
#include "engine/TrackCheck.h"
#include "engine/FileTree.h"
#include "platform/FileNames.h"

namespace nax {

namespace {

// Pictures are drawn once at this size and stretched by the delegate when a cell is larger or
// smaller.
constexpr int PictureWidth = 240;
constexpr int PictureHeight = 28;
constexpr int FrameBytes = 1536;

// m:ss.t (h:mm:ss.t from an hour on), to the nearest tenth of a second.
QString Duration(double seconds)
{
    // The time is counted in tenths: 75.26 seconds give 753, shown as 1:15.3.
    const long t = static_cast<long>(seconds * 10 + 0.5);
    char text[48];
    // The rounded value is tested, so 3599.96 seconds, which round up to 36000 tenths, read
    // 1:00:00.0 and not 60:00.0.
    if (t >= 36000L)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld.%01ld", t / 36000L, t / 600 % 60, t / 10 % 60, t % 10);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld.%01ld", t / 600, t / 10 % 60, t % 10);
    return QString::fromLatin1(text);
}

QString RateText(int32_t rate)
{
    return rate == 48000 ? QStringLiteral("48 kHz") : rate == 32000 ? QStringLiteral("32 kHz") : QStringLiteral("44.1 kHz");
}

// The level column: the row's picture, stretched over the cell.
class TPictureDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The base draws the background and the selection first; the picture then leaves a margin
        // of 2 pixels in which the selection can still be seen.
        QStyledItemDelegate::paint(painter, option, index);
        const QImage image = index.data(TArchiveModel::PictureRole).value<QImage>();
        if (!image.isNull())
            painter->drawImage(option.rect.adjusted(2, 2, -2, -2), image);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {PictureWidth, PictureHeight + 4};
    }
};

// Problems without a frame range are left out here, as there is nothing to mark in the picture;
// their texts still reach the row.
TFrameRanges DamagedRanges(const TTrackReport& report)
{
    TFrameRanges ranges;
    for (const TTrackProblem& p : report.Problems)
        if (p.FirstFrame > 0 && p.LastFrame >= p.FirstFrame)
            ranges.emplace_back(p.FirstFrame, p.LastFrame);
    return ranges;
}

} // namespace

QString ArchiveCaption(const std::string& folder)
{
    return QStringLiteral("NAX Archive - ") + QString::fromStdString(folder);
}

// ---------------------------------------------------------------- model

int TArchiveModel::rowCount(const QModelIndex& parent) const
{
    // A table's rows have no children, so a valid parent has none; Qt's models expect this of both
    // counts.
    return parent.isValid() ? 0 : static_cast<int>(Rows.size());
}

int TArchiveModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString TArchiveModel::StateText(TRowState state)
{
    switch (state) {
    case TRowState::rsSound:
        return QStringLiteral("sound");
    case TRowState::rsDamaged:
        return QStringLiteral("damaged");
    default:
        return QStringLiteral("checking...");
    }
}

QVariant TArchiveModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TArchiveRow& r = Row(index.row());
    const int column = index.column();
    if (role == Qt::DisplayRole) {
        switch (column) {
        case colName:
            return r.Name;
        case colFolder:
            return r.Folder;
        case colDuration:
            // Before the inspection the cell stays empty, since a length of 0 would look like a
            // result.
            return r.Inspected ? Duration(r.Seconds) : QString();
        case colRate:
            return r.Inspected && r.Frames > 0 ? RateText(r.Rate) : QString();
        case colEntries:
            return r.Inspected ? QVariant(r.Entries) : QVariant();
        case colState:
            return StateText(r.State);
        default:
            return {};
        }
    }
    // Numbers are given as numbers, because as text "10:00.0" would sort before "9:00.0". Names
    // are lowered so that capitals make no difference.
    if (role == SortRole) {
        switch (column) {
        case colName:
            return r.Name.toLower();
        case colFolder:
            return r.Folder.toLower();
        case colDuration:
        // A picture has no order of its own, so the level column sorts by length.
        case colLevel:
            return r.Seconds;
        case colRate:
            return r.Rate;
        case colEntries:
            return r.Entries;
        case colState:
            return static_cast<int>(r.State);
        default:
            return {};
        }
    }
    if (role == PictureRole && column == colLevel)
        return r.Picture;
    if (role == Qt::ToolTipRole && (column == colState || column == colName) && !r.Problems.isEmpty())
        return r.Problems;
    if (role == Qt::ForegroundRole && column == colState && r.State == TRowState::rsDamaged)
        return QColor(200, 30, 30);
    if (role == Qt::TextAlignmentRole && (column == colDuration || column == colEntries))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TArchiveModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The order must be that of the column constants, which index this array.
    static const char* const names[ColumnCount] = {"Name", "Folder", "Duration", "Rate", "Entries", "State", "Level"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QString();
}

void TArchiveModel::SetRows(std::vector<TArchiveRow> rows)
{
    // The reset makes the views drop every index they hold, and the selection with them, so
    // Listed_ selects a row afterwards.
    beginResetModel();
    Rows = std::move(rows);
    endResetModel();
}

void TArchiveModel::RowChanged(int row)
{
    // One signal covers the whole row. The proxy may move or filter the row in answer, so a row's
    // place in the table can change with any update.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

// ---------------------------------------------------------------- window

TArchiveWindow::TArchiveWindow(const std::string& folder, std::vector<std::string> coefficientFiles,
                               std::function<std::unique_ptr<TAudioSink>()> sink, TAppUserInterface* ui,
                               QWidget* parent)
    : QWidget(parent, Qt::Window), Folder(folder), CoefficientFiles(std::move(coefficientFiles)),
      SinkFactory(std::move(sink)), UI(ui)
{
    setObjectName(QStringLiteral("ArchiveWindow"));
    setWindowTitle(ArchiveCaption(folder));
    resize(980, 640);
    // FilledMs is measured from here.
    Opened = std::chrono::steady_clock::now();

    Model = new TArchiveModel(this);
    Proxy = new QSortFilterProxyModel(this);
    Proxy->setSourceModel(Model);
    Proxy->setSortRole(TArchiveModel::SortRole);
    Proxy->setFilterKeyColumn(TArchiveModel::colName);
    Proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);

    FilterEdit = new QLineEdit(this);
    FilterEdit->setObjectName(QStringLiteral("FilterEdit"));
    FilterEdit->setPlaceholderText(QStringLiteral("Filter by name"));
    FilterEdit->setClearButtonEnabled(true);
    // A fixed string takes "." and "*" as plain characters.
    connect(FilterEdit, &QLineEdit::textChanged, this, [this](const QString& text) { Proxy->setFilterFixedString(text); });

    Table = new QTableView(this);
    Table->setObjectName(QStringLiteral("TrackTable"));
    Table->setModel(Proxy);
    Table->setSortingEnabled(true);
    Table->sortByColumn(TArchiveModel::colFolder, Qt::AscendingOrder);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The table does not take over the delegate; its parent is what deletes it.
    Table->setItemDelegateForColumn(TArchiveModel::colLevel, new TPictureDelegate(Table));
    Table->verticalHeader()->setDefaultSectionSize(PictureHeight + 6);
    Table->verticalHeader()->hide();
    Table->horizontalHeader()->setStretchLastSection(true);
    Table->setColumnWidth(TArchiveModel::colName, 150);
    Table->setColumnWidth(TArchiveModel::colFolder, 150);
    Table->setWordWrap(false);
    // setModel gives the table a new selection model, so this connection has to come after it.
    connect(Table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionChanged(); });

    Envelope = new TEnvelopeView(this);
    connect(Envelope, &TEnvelopeView::FrameClicked, this, [this](int32_t frame) { PlayFrom(frame); });
    DetailLabel = new QLabel(this);
    DetailLabel->setObjectName(QStringLiteral("DetailLabel"));
    DetailLabel->setWordWrap(true);
    DetailLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    PlayBut = new QPushButton(QStringLiteral("&Play"), this);
    PlayBut->setObjectName(QStringLiteral("PlayBut"));
    StopBut = new QPushButton(QStringLiteral("S&top"), this);
    StopBut->setObjectName(QStringLiteral("StopBut"));
    ConvertBut = new QPushButton(QStringLiteral("&Convert Selected..."), this);
    ConvertBut->setObjectName(QStringLiteral("ConvertBut"));
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setRange(0, 100);
    Progress->setValue(0);
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    // A click then leaves the keyboard with the table or the filter.
    for (QPushButton* b : {PlayBut, StopBut, ConvertBut})
        b->setFocusPolicy(Qt::NoFocus);
    connect(PlayBut, &QPushButton::clicked, this, [this] { Play(); });
    connect(StopBut, &QPushButton::clicked, this, [this] {
        // One button serves both: a running conversion is stopped first of all, otherwise the
        // playing.
        if (Batch)
            Batch->Stop();
        else
            StopPlaying();
    });
    connect(ConvertBut, &QPushButton::clicked, this, [this] { ConvertSelected(); });
    // A thousand steps, matched by the factor in ConvertSelected.
    Progress->setRange(0, 1000);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(PlayBut);
    buttons->addWidget(StopBut);
    buttons->addSpacing(16);
    buttons->addWidget(ConvertBut);
    buttons->addWidget(Progress, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FilterEdit);
    layout->addWidget(Table, 3);
    layout->addWidget(DetailLabel);
    layout->addWidget(Envelope, 2);
    layout->addLayout(buttons);
    layout->addWidget(StatusLabel);

    // A sink factory passed in counts as available without asking the system. Otherwise the system
    // is asked, and its reason for having no sound becomes the tip of the Play button.
    if (SinkFactory) {
        AudioAvailable = true;
    } else {
        AudioAvailable = SystemAudioAvailable(&NoAudioReason);
        SinkFactory = [] { return MakeSystemAudioSink(); };
    }
    if (!AudioAvailable)
        PlayBut->setToolTip(NoAudioReason);
    // The space bar plays and stops, except while the name filter takes text.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    space->setContext(Qt::WindowShortcut);
    connect(space, &QShortcut::activated, this, [this] { PlayOrStop(); });
    PositionTimer = new QTimer(this);
    PositionTimer->setInterval(40);
    connect(PositionTimer, &QTimer::timeout, this, [this] { Tick(); });

    // This gives the buttons and the detail their first state while no row exists. The threads
    // start last, when all the members they use are set.
    SelectionChanged();
    UpdateStatus();
    StartBackground();
}

TArchiveWindow::~TArchiveWindow()
{
    // Joining the threads here is needed because they use Paths, NextJob and Cancel. Updates still
    // queued for the window are dropped by Qt along with it.
    StopPlaying();
    StopBackground();
}

void TArchiveWindow::closeEvent(QCloseEvent* event)
{
    StopPlaying();
    if (Batch) {
        // The batch loop is on the stack: stop it, and close when it is over.
        Batch->Stop();
        // ConvertSelected looks at this flag after the batch has returned, and closes the window
        // then.
        CloseWhenConverted = true;
        event->ignore();
        return;
    }
    event->accept();
}

void TArchiveWindow::ConvertSelected()
{
    // Without a user interface the folder cannot be asked for. The second test keeps a click
    // handled during a batch from starting another inside it.
    if (!UI || Batch)
        return;
    std::vector<std::string> tracks;
    // The paths are copied before the run, because rows may move in the table while updates come
    // in. The selection holds table rows, so each is mapped to its model row first.
    for (const QModelIndex& index : Table->selectionModel()->selectedRows())
        tracks.push_back(Model->Row(Proxy->mapToSource(index).row()).Path);
    if (tracks.empty())
        return;
    const std::optional<std::string> outDir = UI->FolderDialog("Convert Selected Tracks To");
    if (!outDir)
        return;
    StopPlaying();
    // Made at the first conversion and kept for later ones.
    if (!Convertor)
        Convertor = std::make_unique<TZelkConvertor>(*UI, CoefficientFiles);
    TArchiveBatch batch(*Convertor, *UI, Folder, *outDir,
                        [this](double done) { Progress->setValue(static_cast<int>(done * 1000 + 0.5)); });
    // This points to a local object: event handlers reach it during Run, and it must be null again
    // before the method returns. The catch below sees to it that a failed batch gets there too.
    Batch = &batch;
    // Called for its side effect on the buttons, which depend on Batch; the call after the run
    // sets them back.
    ShowDetail();
    StatusLabel->setText(QStringLiteral("Converting %1 tracks...").arg(tracks.size()));
    std::string result;
    try {
        result = batch.Run(tracks);
    } catch (const Exception& e) {
        UI->ShowError(e.Message);
        result = "Conversion failed: " + e.Message;
    }
    Batch = nullptr;
    // Kept because UpdateStatus writes the whole line anew with the next background result and
    // adds this text to it.
    LastConversion = QString::fromStdString(result);
    StatusLabel->setText(LastConversion);
    ShowDetail();
    // The close is left to the event loop, so that it does not happen while this method is still
    // running.
    if (CloseWhenConverted)
        QTimer::singleShot(0, this, &QWidget::close);
}

// Updates run one at a time in the window's thread, so the rows need no lock. The queue keeps its
// order: the list of rows is posted before the workers start and is in place when their first
// result comes.
void TArchiveWindow::Post(std::function<void()> update)
{
    QMetaObject::invokeMethod(this, std::move(update), Qt::QueuedConnection);
}

void TArchiveWindow::StartBackground()
{
    // The system may answer 0 when it does not know, which gives one worker; 16 are cut to 8.
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    Coordinator = std::thread([this, workers] {
        TTreeOptions tree;
        tree.Recursive = true;
        const TTreeExpansion expanded = ExpandInputs({Folder}, tree);
        std::vector<std::string> paths;
        std::vector<TArchiveRow> rows;
        for (const TTreeFile& file : expanded.Files) {
            if (file.Base.empty())
                continue; // the folder itself is no folder
            TArchiveRow r;
            r.Path = file.Path;
            const std::string dir = ExtractFilePath(file.Relative);
            r.Name = QString::fromStdString(ExtractFileName(file.Relative));
            // The folder part ends in a slash, which is cut: "BOX/TAPES/" is shown as "BOX/TAPES".
            // Tracks directly in the browsed folder show ".".
            r.Folder = dir.empty() ? QStringLiteral(".") : QString::fromStdString(dir.substr(0, dir.size() - 1));
            paths.push_back(file.Path);
            rows.push_back(std::move(r));
        }
        // Written once, before any worker exists, and only read afterwards, so no lock is needed.
        // Paths and rows are filled side by side, which makes an index into Paths the model row as
        // well.
        Paths = paths;
        QString errors;
        for (const std::string& e : expanded.Errors)
            errors += (errors.isEmpty() ? QString() : QStringLiteral("; ")) + QString::fromStdString(e);
        // The path itself came back as a file, so this message replaces any other.
        if (expanded.Files.size() == 1 && expanded.Files[0].Base.empty())
            errors = QString::fromStdString(Folder) + QStringLiteral(": not a folder");
        // The lambda is mutable so that the rows can be moved on instead of copied.
        Post([this, rows = std::move(rows), errors]() mutable {
            ListErrors = errors;
            Listed_(std::move(rows));
        });
        std::vector<std::thread> pool;
        // Three jobs for each track, numbered so that all inspections come first, then all checks,
        // then all level readings. The table's columns are thus filled before the slower work is
        // begun.
        const size_t jobs = 3 * Paths.size();
        for (unsigned w = 0; w < workers; ++w)
            pool.emplace_back([this, jobs] {
                // fetch_add gives each number to one worker only. Cancel is looked at before a new
                // job is taken; a job already begun has to look at it for itself.
                for (size_t job; !Cancel.load() && (job = NextJob.fetch_add(1)) < jobs;)
                    Work(job);
            });
        for (std::thread& t : pool)
            t.join();
    });
}

void TArchiveWindow::StopBackground()
{
    // The flag must be set before the join, or the join would wait for all the jobs. The
    // coordinator joins its workers, so one join covers every thread.
    Cancel = true;
    if (Coordinator.joinable())
        Coordinator.join();
}

void TArchiveWindow::Listed_(std::vector<TArchiveRow> rows)
{
    Model->SetRows(std::move(rows));
    Listed = true;
    // Both counts are set before Progressed looks at them. In an empty folder they are 0, and both
    // signals are sent at once.
    Uninspected = Model->rowCount();
    Remaining = Model->rowCount();
    Progressed();
    if (Model->rowCount() > 0 && SelectedRow() < 0)
        Table->selectRow(0);
}

// Runs in a worker thread and touches the rows only inside Post. With 5 tracks, job 7 is the check
// (7 / 5 = 1) of row 2 (7 % 5).
void TArchiveWindow::Work(size_t job)
{
    const size_t count = Paths.size();
    const int row = static_cast<int>(job % count);
    const std::string& path = Paths[job % count];
    switch (job / count) {
    case 0: {
        TTrackReport report = InspectTrack(path);
        auto env = std::make_shared<TLevelEnvelope>(ReadLevelWords(report));
        // Drawn in the worker to spare the window's thread, and without damage marks, since the
        // check's result is held in the row, which only that thread reads.
        QImage picture = EnvelopePicture(*env, {}, PictureWidth, PictureHeight);
        Post([this, row, report = std::move(report), env, picture]() {
            TArchiveRow& r = Model->MutableRow(row);
            // Read before the row is changed, so that Updated can tell the one update that
            // completes it.
            const bool wasDone = RowDone(r);
            r.Inspected = true;
            TotalSeconds += report.Seconds;
            r.Frames = report.Frames;
            r.Rate = report.SampleRate;
            r.Entries = static_cast<int>(report.Entries.size());
            r.Seconds = report.Seconds;
            // The jobs of one track may finish in any order. An envelope with fewer unknown levels
            // stays: one that is already decoded is not replaced by this reading.
            if (!r.Envelope || r.Envelope->Unknown > env->Unknown) {
                r.Envelope = env;
                // If the check came first, its damage is known by now and the picture is drawn
                // again with the marks.
                r.Picture = r.Damaged.empty() ? picture : EnvelopePicture(*env, r.Damaged, PictureWidth, PictureHeight);
            }
            // When no level is unknown the row need not wait for its third job.
            r.LevelsComplete = r.LevelsComplete || env->Unknown == 0;
            --Uninspected;
            Updated(row, wasDone);
        });
        break;
    }
    case 1: {
        TTrackReport report = CheckTrack(path, &Cancel);
        // A check broken off by the closing window says nothing about the track, so no result is
        // posted.
        if (report.Cancelled)
            return;
        Post([this, row, report = std::move(report)]() {
            TArchiveRow& r = Model->MutableRow(row);
            const bool wasDone = RowDone(r);
            r.Checked = true;
            r.State = report.Ok ? TRowState::rsSound : TRowState::rsDamaged;
            ++CheckedCount;
            // Adds 1 for a damaged track and 0 for a sound one.
            DamagedCount += !report.Ok;
            r.Problems.clear();
            for (const TTrackProblem& p : report.Problems)
                r.Problems += (r.Problems.isEmpty() ? QString() : QStringLiteral("\n")) + QString::fromStdString(p.Text);
            r.Damaged = DamagedRanges(report);
            // Without an envelope there is no picture to mark yet; the job that brings it uses
            // r.Damaged.
            if (r.Envelope && !r.Damaged.empty())
                r.Picture = EnvelopePicture(*r.Envelope, r.Damaged, PictureWidth, PictureHeight);
            Updated(row, wasDone);
        });
        break;
    }
    default: {
        // The track is inspected again because a worker neither reads the rows nor waits for
        // another job.
        TTrackReport report = InspectTrack(path);
        auto env = std::make_shared<TLevelEnvelope>(ReadLevelWords(report));
        if (env->Unknown > 0) {
            // Only a cancelled reading is thrown away. A track that cannot be decoded in full goes
            // on with the levels found so far.
            if (!FillDecodedLevels(path, *env, CoefficientFiles, &Cancel) && Cancel)
                return;
        }
        QImage picture = EnvelopePicture(*env, {}, PictureWidth, PictureHeight);
        Post([this, row, env, picture]() {
            TArchiveRow& r = Model->MutableRow(row);
            const bool wasDone = RowDone(r);
            // Unlike the first job this one also replaces an envelope with equally many unknown
            // levels, but never one that knows more.
            if (!r.Envelope || r.Envelope->Unknown >= env->Unknown) {
                r.Envelope = env;
                r.Picture = r.Damaged.empty() ? picture : EnvelopePicture(*env, r.Damaged, PictureWidth, PictureHeight);
            }
            // Set even when some levels stay unknown, as no later job will find them; otherwise
            // Remaining would not reach 0 and AllDone would not be sent.
            r.LevelsComplete = true;
            Updated(row, wasDone);
        });
        break;
    }
    }
}

bool TArchiveWindow::RowDone(const TArchiveRow& row)
{
    return row.Inspected && row.Checked && row.LevelsComplete;
}

void TArchiveWindow::Updated(int row, bool wasDone)
{
    Model->RowChanged(row);
    // Counts a row once, at the step from not done to done; later updates of the same row leave
    // Remaining alone.
    if (!wasDone && RowDone(Model->Row(row)))
        --Remaining;
    Progressed();
    if (row == SelectedRow())
        ShowDetail();
}

void TArchiveWindow::Progressed()
{
    // FilledMs serves as the mark that the signal was sent. The lower bound of 0.001 keeps it
    // above 0 even if the clock shows no time passed, so the signal is sent once.
    if (Listed && Uninspected == 0 && FilledMs <= 0) {
        FilledMs = std::max(1e-3, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Opened).count());
        emit TableFilled();
    }
    UpdateStatus();
    if (Listed && Remaining == 0 && !AllDoneSent) {
        AllDoneSent = true;
        emit AllDone();
    }
}

void TArchiveWindow::UpdateStatus()
{
    if (!Listed) {
        StatusLabel->setText(QStringLiteral("Looking for tracks..."));
        return;
    }
    // The line belongs to the conversion while it runs; background results are still counted and
    // show up afterwards.
    if (Batch)
        return;
    QString text = QStringLiteral("%1 tracks, %2 of audio; %3 checked, %4 damaged")
                       .arg(Model->rowCount())
                       .arg(Duration(TotalSeconds))
                       .arg(CheckedCount)
                       .arg(DamagedCount);
    if (Remaining > 0)
        text += QStringLiteral(" (working...)");
    if (!ListErrors.isEmpty())
        text += QStringLiteral(". Cannot list ") + ListErrors;
    if (!LastConversion.isEmpty())
        text += QStringLiteral(". ") + LastConversion;
    StatusLabel->setText(text);
}

// Gives a model row, or -1 when nothing is selected. Among several selected rows the current one
// is preferred, so the detail follows the row last moved to; if that one is not selected, the
// first of the selection is used.
int TArchiveWindow::SelectedRow() const
{
    const QModelIndexList rows = Table->selectionModel()->selectedRows();
    const QModelIndex current = Table->selectionModel()->currentIndex();
    if (current.isValid() && Table->selectionModel()->isRowSelected(current.row(), current.parent()))
        return Proxy->mapToSource(current).row();
    return rows.isEmpty() ? -1 : Proxy->mapToSource(rows.first()).row();
}

void TArchiveWindow::SelectRow(int modelRow)
{
    // A row hidden by the filter has no index in the proxy, and the selection then stays as it is.
    const QModelIndex index = Proxy->mapFromSource(Model->index(modelRow, 0));
    if (index.isValid())
        Table->selectRow(index.row());
}

void TArchiveWindow::SelectionChanged()
{
    ShowDetail();
    // The position mark belongs to the track being played: on another row -1 takes it away, and
    // Tick sets it again when the playing row is selected once more.
    Envelope->SetPosition(PlayingRow >= 0 && PlayingRow == SelectedRow() ? Envelope->Position() : -1);
}

void TArchiveWindow::ShowDetail()
{
    const int row = SelectedRow();
    // Besides a sound output, Play needs an inspected row with at least one frame.
    PlayBut->setEnabled(!Batch && AudioAvailable && row >= 0 && Model->Row(row).Inspected &&
                        Model->Row(row).Frames > 0);
    StopBut->setEnabled(Playing() || Batch);
    ConvertBut->setEnabled(UI && !Batch && row >= 0);
    if (row < 0) {
        Envelope->Clear();
        DetailLabel->setText(QString());
        return;
    }
    const TArchiveRow& r = Model->Row(row);
    Envelope->SetTrack(r.Envelope, r.Rate, r.Damaged);
    // The label reads markup, so names are escaped; a "<" in a file name would otherwise start a
    // tag.
    QString text = QStringLiteral("<b>%1</b> in %2: %3, %4 frames, %5")
                       .arg(r.Name.toHtmlEscaped(), r.Folder.toHtmlEscaped(), Duration(r.Seconds))
                       .arg(r.Frames)
                       .arg(TArchiveModel::StateText(r.State));
    // The texts are escaped before the line breaks are put in, or the "<br>" tags would be shown
    // as text.
    if (!r.Problems.isEmpty())
        text += QStringLiteral("<br><span style=\"color:#c81e1e\">") +
                r.Problems.toHtmlEscaped().replace(QStringLiteral("\n"), QStringLiteral("<br>")) +
                QStringLiteral("</span>");
    DetailLabel->setText(text);
}

void TArchiveWindow::Play()
{
    PlayFrom(0);
}

void TArchiveWindow::PlayFrom(int32_t frame)
{
    const int row = SelectedRow();
    if (!AudioAvailable || row < 0 || Batch)
        return;
    // The old sink still reads from the old source, so both go before Source is replaced.
    StopPlaying();
    const TArchiveRow& r = Model->Row(row);
    Source = std::make_unique<TTrackAudioSource>(CoefficientFiles);
    if (!Source->Start(r.Path, frame)) {
        // The error text belongs to Source, so the message is made before the reset.
        StatusLabel->setText(QStringLiteral("Cannot play %1: %2").arg(r.Name, QString::fromStdString(Source->Error())));
        Source.reset();
        return;
    }
    Sink = SinkFactory();
    if (!Sink || !Sink->Start(*Source, Source->SampleRate())) {
        // Source was already open at this point. It is dropped after the sink, which may hold on
        // to it.
        StatusLabel->setText(QStringLiteral("Cannot play %1: the audio output refused it").arg(r.Name));
        Sink.reset();
        Source.reset();
        return;
    }
    PlayingRow = row;
    Envelope->SetPosition(frame);
    PositionTimer->start();
    StopBut->setEnabled(true);
}

// May be called when nothing plays, as closing and converting do. The order counts: the timer
// first, then the sink, and the source last, because the sink pulls its data from it.
void TArchiveWindow::StopPlaying()
{
    PositionTimer->stop();
    if (Sink)
        Sink->Stop();
    Sink.reset();
    Source.reset();
    PlayingRow = -1;
    Envelope->SetPosition(-1);
    StopBut->setEnabled(Batch != nullptr);
}

void TArchiveWindow::Tick()
{
    if (!Sink || !Source)
        return;
    // The mark follows what was heard, not what was decoded ahead. Started at frame 100, with
    // 153600 bytes played, it stands at frame 100 + 100 = 200.
    const int32_t frame = Source->FirstFrame() + static_cast<int32_t>(Sink->PlayedBytes() / FrameBytes);
    if (PlayingRow == SelectedRow())
        Envelope->SetPosition(frame);
    // Both are needed: the source is finished while the sink still has samples to play, and the
    // sink alone may be idle for a moment when data comes late.
    if (Source->Finished() && Sink->Drained())
        StopPlaying();
}

void TArchiveWindow::PlayOrStop()
{
    // Space does nothing during a conversion; only the Stop button or closing the window ends one.
    if (Batch)
        return;
    if (Playing())
        StopPlaying();
    else
        Play();
}

} // namespace nax
