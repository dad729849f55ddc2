/*
 * Builds the main window and drives one converter through it, for a single file or a batch.
 * Buttons, menu items and drops lead to a selection, which gives the converter its input and a
 * default output name; the converter's events then write names, state, progress and remaining time
 * into the labels. StartRun converts single files and batch files alike, and TWindowBatch calls
 * back into the window for its steps. Pending events are processed during this work, so a handler
 * can start while another is still on the stack. The nesting count, the converter's state,
 * BatchActive and Closed decide what it may then do.
 */
#include "app/Nax2wfrm.h"

#include <chrono>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include "app/AppMessages.h"
#include "app/ArchiveWindow.h"
#include "app/Controls.h"
#include "app/Nax2whlp.h"
#include "app/Opwavdlg.h"
#include "app/Placement.h"
#include "app/Vantorini.h"
#include "app/Z2about.h"
#include "engine/BatchPlan.h"
#include "engine/FileKind.h"
#include "engine/RunScope.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"

namespace nax {

namespace {

constexpr int FrameAllowance = 8; // the form's width counts 4 pixels of frame on either side
// Name of the dynamic Qt property that holds a control's help context. Where it is not set it
// reads as 0, and ShowHelpFor goes on to the parent.
constexpr const char* HelpContextProperty = "HelpContext";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Changes ASCII letters only. The bytes of multi-byte UTF-8 characters lie outside A to Z and pass
// unchanged, so the result is still valid for Q.
std::string LowerCase(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

TLabel* NewLabel(QWidget* parent, const char* name, int left, int top, int width, int height, const QString& text)
{
    return new TLabel(parent, QString::fromLatin1(name), left, top, width, height, text);
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QIcon& picture, int left,
                        int top, const QString& hint)
{
    auto* b = new QPushButton(picture, caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(left, top, 89, 33);
    b->setToolTip(hint);
    // The picture stands right of the text.
    b->setLayoutDirection(Qt::RightToLeft);
    b->setAutoDefault(true);
    return b;
}

// The panel draws only the caption at its left edge. The caller lays a child label over the rest
// of the row, from about 51 to 56 pixels on, for the value that changes.
TPanel* MakeRowPanel(QWidget* parent, const char* name, int top, const QString& caption)
{
    auto* p = new TPanel(parent, QString::fromLatin1(name), 12, top, 392, 25);
    p->BevelInner = TBevelCut::bvRaised;
    p->BevelOuter = TBevelCut::bvLowered;
    p->Alignment = Qt::AlignLeft;
    p->SetCaption(caption);
    return p;
}

TPanel* MakeStatusPanel(QWidget* parent, const char* name, int left, int width)
{
    auto* p = new TPanel(parent, QString::fromLatin1(name), left, 1, width, 23);
    p->BevelInner = TBevelCut::bvLowered;
    return p;
}

// The label is inset so that it does not cover the panel's bevels: in a panel 152 wide it starts
// at 3, is 147 wide and leaves 2 pixels at the right.
TLabel* FillLabel(TPanel* panel, const char* name, const QString& text)
{
    TLabel* l = NewLabel(panel, name, 3, 2, panel->width() - 5, panel->height() - 4, text);
    l->SetAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

// Counts a handler of a run or a selection on the stack.
class TNesting {
public:
    // The destructor takes the count back on every way out, also when a handler throws; otherwise
    // RunActive would stay true and the window would refuse further files. Copying is disabled
    // because a copy would count down twice.
    explicit TNesting(int& n) : N(n) { ++N; }
    ~TNesting() { --N; }
    TNesting(const TNesting&) = delete;
    TNesting& operator=(const TNesting&) = delete;

private:
    int& N;
};

} // namespace

// The controls and the menu are built before the converter's events are bound, because the
// handlers write to labels, buttons and actions. FormCreate comes after both, as it calls such a
// handler itself and sets the first window size.
TMainFrm::TMainFrm(TAppUserInterface& ui, std::vector<std::string> coefficientFiles)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      UI(ui), ZelkConvertor(ui, std::move(coefficientFiles))
{
    TickCount = [] {
        using namespace std::chrono;
        // A steady clock is not moved by changes of the system time. The cast keeps the low 32
        // bits, so the count wraps after about 49.7 days; RemainingTime subtracts unsigned values
        // and so gets the right difference across the wrap.
        return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
    TimeFormat = LongTimeFormatOf(QLocale::system());
    setObjectName(QStringLiteral("MainFrm"));
    setWindowTitle(QString::fromLatin1(MainCaption));
    setWindowIconText(QString::fromLatin1(ApplicationTitle));
    // Black text; disabled controls keep the platform's grey.
    QPalette pal = palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            pal.setColor(g, r, Qt::black);
    setPalette(pal);
    setFont(FormFont(10, true));
    BuildControls();
    BuildMenu();
    // The converter's four events, as the window description binds them.
    ZelkConvertor.OnFileNameChange = [this](TZelkConvertor&) { ZelkConvertorFileNameChange(); };
    ZelkConvertor.OnStateChange = [this](TZelkConvertor&) { ZelkConvertorStateChange(); };
    ZelkConvertor.OnStartFirstFrame = [this](TZelkConvertor&) { ZelkConvertorStartFirstFrame(); };
    ZelkConvertor.OnFrameFinished = [this](TZelkConvertor&) { ZelkConvertorFrameFinished(); };
    ZelkConvertor.SetEncoderMode(emFixed);
    setAcceptDrops(true);
    FormCreate();
    // Centring uses the window's size, so it must follow FormCreate, which fixes it through
    // SetWidth.
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

TMainFrm::~TMainFrm()
{
    // No event may reach a window being taken apart.
    ZelkConvertor.OnFileNameChange = nullptr;
    ZelkConvertor.OnStateChange = nullptr;
    ZelkConvertor.OnStartFirstFrame = nullptr;
    ZelkConvertor.OnFrameFinished = nullptr;
}

// Creates the controls at fixed pixel places, connects the buttons and fills in the settings of
// the file dialogs. The main part takes the left 453 pixels and the batch column the next 128,
// together the 581 of the client area.
void TMainFrm::BuildControls()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(central);
    // The controls keep their pixel places; a narrower window hides the
    // right part of the client area.
    auto* client = new QWidget(central);
    client->setGeometry(0, 0, 581, ClientHeight);

    Panel1 = new TPanel(client, QStringLiteral("Panel1"), 0, 268, 581, 25);
    // The four status panels stand edge to edge: 1 + 152 = 153, + 152 = 305, + 148 = 453, + 127 =
    // 580. That leaves one pixel of Panel1 at either end for its own bevel, so a change of one
    // width must be made up in the others.
    StatusPanel = MakeStatusPanel(Panel1, "StatusPanel", 1, 152);
    StatusLabel = FillLabel(StatusPanel, "StatusLabel", QStringLiteral(" "));
    FramePanel = MakeStatusPanel(Panel1, "FramePanel", 153, 152);
    FrameLabel = FillLabel(FramePanel, "FrameLabel", QStringLiteral(" "));
    TimePanel = MakeStatusPanel(Panel1, "TimePanel", 305, 148);
    TimeLabel = FillLabel(TimePanel, "TimeLabel", QString());
    SelPanel = MakeStatusPanel(Panel1, "SelPanel", 453, 127);
    SelPanel->SetCaption(QString::fromLatin1(AppMessages::SelectedPrefix) + QStringLiteral("0"));

    Panel4 = new TPanel(client, QStringLiteral("Panel4"), 0, 0, 453, 268);
    Gauge = new TGauge(Panel4, QStringLiteral("Gauge"), 16, 176, 418, 21);
    Gauge->SetMaxValue(100);
    Gauge->SetProgress(0);
    Panel3 = new TPanel(Panel4, QStringLiteral("Panel3"), 16, 20, 418, 137);
    Panel3->SingleBorder = true;
    Panel3->BevelOuter = TBevelCut::bvNone;
    PathPanel = MakeRowPanel(Panel3, "", 8, QStringLiteral("Path:"));
    PathLabel = NewLabel(PathPanel, "PathLabel", 52, 5, 392 - 52 - 3, 17, QString());
    Panel6 = MakeRowPanel(Panel3, "Panel6", 39, QStringLiteral("Track:"));
    TrackLabel = NewLabel(Panel6, "TrackLabel", 51, 5, 392 - 51 - 3, 17, QString());
    Panel5 = MakeRowPanel(Panel3, "Panel5", 69, QStringLiteral("Wave:"));
    WaveLabel = NewLabel(Panel5, "WaveLabel", 52, 4, 392 - 52 - 3, 17, QStringLiteral(" "));
    Panel7 = MakeRowPanel(Panel3, "Panel7", 100, QStringLiteral("Make:"));
    MakeLabel = NewLabel(Panel7, "MakeLabel", 56, 4, 392 - 56 - 3, 17, QStringLiteral(" "));
    // These three hold paths and file names, where the beginning and the end tell most. MakeLabel
    // holds a description and keeps the default, a narrower font.
    for (TLabel* l : {PathLabel, TrackLabel, WaveLabel})
        l->SetElideMiddle(true);

    QStyle* st = style();
    FileOpenBut = MakeButton(Panel4, "FileOpenBut", QStringLiteral("Open"), st->standardIcon(QStyle::SP_DialogOpenButton),
                             16, 220, QStringLiteral("Select Wave File or NAX track"));
    FileOpenBut->setProperty(HelpContextProperty, 3);
    FileOpenBut->setDefault(true);
    RunBut = MakeButton(Panel4, "RunBut", QStringLiteral("Start"), st->standardIcon(QStyle::SP_MediaPlay), 125, 220,
                        QStringLiteral("Start Conversion"));
    StopBut = MakeButton(Panel4, "StopBut", QStringLiteral("Stop"), st->standardIcon(QStyle::SP_DialogCancelButton),
                         235, 220, QStringLiteral("Stop Conversion"));
    StopBut->setProperty(HelpContextProperty, 5);
    CloseBut = MakeButton(Panel4, "CloseBut", QStringLiteral("Close"), st->standardIcon(QStyle::SP_DialogCloseButton),
                          344, 220, QStringLiteral("Exit NAX2WAV"));
    // Serves as a list, not as a display: OnAccepted puts the full output names here, while DsMemo
    // shows only their file names.
    DestMemo = new TMemo(Panel4, QStringLiteral("DestMemo"), 296, 160, 61, 53);
    DestMemo->hide();
    DestMemo->setEnabled(false);

    BatchPanel = new TPanel(client, QStringLiteral("BatchPanel"), 453, 0, 128, 268);
    const QFont small = FormFont(8, false);
    Label1 = NewLabel(BatchPanel, "Label1", 8, 4, 114, 14, QStringLiteral("Input tracks"));
    Label1->SetBaseFont(small);
    Label2 = NewLabel(BatchPanel, "Label2", 8, 136, 114, 14, QStringLiteral("Output tracks"));
    Label2->SetBaseFont(small);
    auto listStyle = [&](TMemo* m) {
        m->setReadOnly(true);
        m->setFrameShape(QFrame::NoFrame);
        QPalette p = m->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Button));
        m->setPalette(p);
        m->setFont(FormFont(8, true));
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m->setLineWrapMode(QPlainTextEdit::NoWrap);
        // The lists take focus by a click but are left out of the Tab order. Once one has focus,
        // Tab moves on to the next control.
        m->setFocusPolicy(Qt::ClickFocus);
        m->setTabChangesFocus(true);
    };
    ScMemo = new TMemo(BatchPanel, QStringLiteral("ScMemo"), 8, 20, 114, 110);
    listStyle(ScMemo);
    DsMemo = new TMemo(BatchPanel, QStringLiteral("DsMemo"), 8, 152, 114, 110);
    listStyle(DsMemo);
    DsMemo->SetLines({QString()});

    // Each click goes through Guarded because Qt does not support exceptions that leave a slot.
    connect(FileOpenBut, &QPushButton::clicked, this, [this] { Guarded([this] { FileOpenButClick(); }); });
    connect(RunBut, &QPushButton::clicked, this, [this] { Guarded([this] { RunButClick(); }); });
    connect(StopBut, &QPushButton::clicked, this, [this] { Guarded([this] { StopButClick(); }); });
    connect(CloseBut, &QPushButton::clicked, this, [this] { Guarded([this] { CloseButClick(); }); });

    FileOpenDialog.Title = AppMessages::OpenTitle;
    FileOpenDialog.Filter = AppMessages::OpenFilter;
    FileOpenDialog.FilterIndex = 1;
    // Several files chosen at once are what makes OpenSelection start a batch.
    FileOpenDialog.AllowMultiSelect = true;
    FileOpenDialog.FileMustExist = true;
    FileOpenDialog.PathMustExist = true;
    SaveDialog.Filter.clear();
    SaveDialog.OverwritePrompt = true;
    SaveDialog.PathMustExist = true;
    SaveDialog.NoChangeDir = false;
    SaveDialogTitle = AppMessages::SaveTitle;
}

void TMainFrm::BuildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    // Menus use the system's menu font, not the form's.
    bar->setFont(QApplication::font());
    // Adds an action and connects it through Guarded. With a null handler the action stays
    // unconnected, which Adaptive needs because it has a connection of its own.
    auto item = [this](QMenu* menu, const char* name, const QString& caption, const QKeySequence& key,
                       void (TMainFrm::*handler)()) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        if (handler != nullptr)
            connect(a, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
        return a;
    };
    auto separator = [](QMenu* menu, const char* name) {
        QAction* a = menu->addSeparator();
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    auto menu = [this, bar](const char* name, const QString& caption, int helpContext) {
        QMenu* m = bar->addMenu(caption);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Title"));
        m->setFont(QApplication::font());
        m->setProperty(HelpContextProperty, helpContext);
        // An open menu receives the keys itself, so keyPressEvent of the window would not see F1;
        // eventFilter catches it here.
        m->installEventFilter(this);
        return m;
    };
    File1 = menu("File1", QStringLiteral("&File"), 2);
    Open1 = item(File1, "Open1", QStringLiteral("O&pen..."), QKeySequence(Qt::CTRL | Qt::Key_F3), &TMainFrm::FileOpenButClick);
    SaveAs = item(File1, "SaveAs", QStringLiteral("Sa&ve As..."), QKeySequence(Qt::CTRL | Qt::Key_F2), &TMainFrm::SaveAsClick);
    BrowseFolder = item(File1, "BrowseFolder", QStringLiteral("&Browse Folder..."), QKeySequence(),
                        &TMainFrm::BrowseFolderClick);
    Exit3 = separator(File1, "Exit3");
    Exit1 = item(File1, "Exit1", QStringLiteral("E&xit"), QKeySequence(Qt::ALT | Qt::Key_X), &TMainFrm::Exit1Click);
    Mode = menu("Mode", QStringLiteral("&Mode"), 0);
    Run1 = item(Mode, "Run1", QStringLiteral("S&tart Conversion"), QKeySequence(), &TMainFrm::RunButClick);
    Stop1 = item(Mode, "Stop1", QStringLiteral("&Stop Conversion"), QKeySequence(), &TMainFrm::StopButClick);
    Options = menu("Options", QStringLiteral("&Options"), 6);
    Adaptive = item(Options, "Adaptive", QStringLiteral("&Adaptive Encoding"), QKeySequence(), nullptr);
    Adaptive->setCheckable(true);
    // AdaptiveClick toggles the check mark itself.
    connect(Adaptive, &QAction::triggered, this, [this](bool) {
        // Qt has already switched the check mark when triggered arrives. Switching it back lets
        // AdaptiveClick see the state from before the click: off becomes on, is set to off here,
        // and AdaptiveClick then turns it on.
        Adaptive->setChecked(!Adaptive->isChecked());
        Guarded([this] { AdaptiveClick(); });
    });
    Wave = item(Options, "Wave", QStringLiteral("&Wave Settings"), QKeySequence(), &TMainFrm::WaveClick);
    Help1 = menu("Help1", QStringLiteral("&Help"), 0);
    Inhoud1 = item(Help1, "Inhoud1", QStringLiteral("&Contents"), QKeySequence(), &TMainFrm::Inhoud1Click);
    HelpvoorHelp1 = item(Help1, "HelpvoorHelp1", QStringLiteral("&How to use Help"), QKeySequence(),
                         &TMainFrm::HelpvoorHelp1Click);
    About1 = separator(Help1, "About1");
    About2 = item(Help1, "About2", QStringLiteral("&About Nax2Wav"), QKeySequence(), &TMainFrm::About2Click);
}

// Keeps plain pointers and takes no ownership, so both dialogs must exist for as long as their
// menu items can be used. The handlers do nothing while a pointer is null.
void TMainFrm::AttachForms(TZ2WAbout& about, TOptWaveDlg& waveDialog)
{
    Z2WAbout = &about;
    OptWaveDlg = &waveDialog;
}

// The width includes the frame allowance: 455 gives a client area of 447 pixels, which hides the
// batch column starting at 453, and 589 gives 581, which shows it whole. The menu bar's height is
// added to the fixed client height.
void TMainFrm::SetWidth(int width)
{
    FormWidth = width;
    setFixedSize(width - FrameAllowance, menuBar()->sizeHint().height() + ClientHeight);
    // Widening must not push the batch column off the screen.
    if (isVisible())
        KeepOnScreen(*this, AvailableGeometryOf(this));
}

// Runs a handler and turns a standard exception into an error message. The rest of the handler is
// skipped, so what it had already changed stays changed. Exceptions of types not derived from
// std::exception pass through.
void TMainFrm::Guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        UI.MessageDlgWithDetail(e.what(), SystemReasonOf(e), TMsgDlgType::mtError, mbOK);
    }
}

// True only while frames are being converted. An aborted run that has not yet returned does not
// count here, but it does in RunActive.
bool TMainFrm::Running() const
{
    return ZelkConvertor.State() == stDecoding || ZelkConvertor.State() == stEncoding;
}

// Wider than Running: it also covers a run still stopping, the gaps between two files of a batch,
// and a selection whose files are being checked.
bool TMainFrm::RunActive() const
{
    return ZelkConvertor.State() != stStop || ZelkConvertor.BatchActive || Nesting > 0;
}

// ---------------------------------------------------------------- start-up

void TMainFrm::FormCreate()
{
    // The font size in points again: its pixel height follows the screen,
    // the layout keeps its pixel sizes.
    setFont(FormFont(10, true));
    ZelkConvertor.SetConvertorMode(cmDecoding);
    // Called directly so that the labels show the idle state from the start, whether or not
    // setting the mode raised an event.
    ZelkConvertorStateChange();
    // The wave format asked for when a track is decoded. SetupDecode hands it to the converter and
    // WaveClick changes the channels and bits.
    OutChannels = 2;
    OutSampleRate = 44100;
    OutBits = 16;
    const std::string windows = WindowsDirectory();
    if (!windows.empty())
        FileOpenDialog.InitialDir = MapDosPath(ReadAudioDirectory(windows), WinePrefix());
    HelpWindow = new THelpWindow(this);
    SetWidth(455);
    // The state handler called above enabled Start through EnableControls. No file is chosen yet,
    // so Start has to be disabled after it, not before.
    RunBut->setEnabled(false);
    SaveAs->setEnabled(false);
}

// ------------------------------------------------------------ file choice

void TMainFrm::FileOpenButClick()
{
    if (ZelkConvertor.BatchActive)
        return;
    // A selection being checked, or a run, is still on the stack (its Open
    // shortcut or a drop can come through between two frames).
    if (Nesting > 0 || ZelkConvertor.State() != stStop)
        return;
    std::vector<std::string> files = UI.OpenDialog(FileOpenDialog);
    // A dialog that returns no file leaves the present selection as it is.
    if (files.empty())
        return;
    OpenSelection(std::move(files));
}

// The list must not be empty, as anything but one file is taken for a batch; both callers test
// this first. For a batch the window is widened before the checks, so that the lists can be seen
// filling. A single file narrows it and ends batch mode.
void TMainFrm::OpenSelection(std::vector<std::string> files)
{
    if (files.size() == 1) {
        SelectFile(files[0]);
        SetWidth(455);
        EndBatch(ZelkConvertor);
    } else {
        SetWidth(589);
        SelectBatch(files);
    }
}

// Tests RunActive itself although dropEvent has done so: the call comes later, from a timer, and a
// run may have begun in between. The files from the command line arrive by this way too.
void TMainFrm::DropFiles(const std::vector<std::string>& files)
{
    if (RunActive() || files.empty())
        return;
    Guarded([&] { OpenSelection(files); });
}

// Decides by the kind of file whether to decode or encode, and returns the default output name.
// For another kind it shows an error, leaves the converter as it was and returns an empty string.
std::string TMainFrm::SelectFile(const std::string& name)
{
    switch (FileKindOf(name)) {
    case TFileKind::fkTrack:
        SetupDecode(name);
        return ZelkConvertor.WaveName();
    case TFileKind::fkWave:
        SetupEncode(name);
        return ZelkConvertor.TrackName();
    case TFileKind::fkOther:
        break;
    }
    UI.MessageDlg(WrongTypeMessage(name), TMsgDlgType::mtError, mbOK);
    return std::string();
}

// The mode is set before the names because ZelkConvertorFileNameChange reads it to tell source
// from target. The input is named first, then the output derived from it.
void TMainFrm::SetupDecode(const std::string& name)
{
    ZelkConvertor.SetWaveFormat(OutChannels, OutSampleRate, OutBits);
    ZelkConvertor.SetConvertorMode(cmDecoding);
    Wave->setEnabled(true);
    ZelkConvertor.SetTrackName(name);
    ZelkConvertor.SetWaveName(DefaultOutputName(name, cmDecoding));
}

// The mirror image of SetupDecode: the wave file is the input and the track the output. Wave
// Settings is disabled because it describes the wave files that decoding writes.
void TMainFrm::SetupEncode(const std::string& name)
{
    ZelkConvertor.SetConvertorMode(cmEncoding);
    Wave->setEnabled(false);
    ZelkConvertor.SetWaveName(name);
    ZelkConvertor.SetTrackName(DefaultOutputName(name, cmEncoding));
}

// ------------------------------------------------------ converter events

void TMainFrm::ZelkConvertorFileNameChange()
{
    const TZelkConvertor& c = ZelkConvertor;
    const std::string trackDir = ExtractFilePath(c.TrackName());
    const std::string waveDir = ExtractFilePath(c.WaveName());
    const bool decoding = c.ConvertorMode() == cmDecoding;
    // One folder is shown when input and output share it; otherwise the source folder comes first
    // and the target second, which depends on the direction of the conversion.
    if (trackDir == waveDir)
        PathLabel->SetCaption(Q(trackDir));
    else if (decoding)
        PathLabel->SetCaption(Q(trackDir + AppMessages::PathNew + waveDir));
    else
        PathLabel->SetCaption(Q(waveDir + AppMessages::PathNew + trackDir));
    const std::string track = ExtractFileName(c.TrackName());
    const std::string wave = ExtractFileName(c.WaveName());
    // Without both names there is nothing to run, so the rows are emptied and Start and Save As
    // are disabled. Clearing the converter's names after a stop relies on this.
    if (track.empty() || wave.empty()) {
        TrackLabel->SetCaption(QString());
        WaveLabel->SetCaption(QString());
        MakeLabel->SetCaption(QString());
        RunBut->setEnabled(false);
        SaveAs->setEnabled(false);
        return;
    }
    // Start and Save As are not offered while a run is prepared or under
    // way (the Adaptive Encoding item can refresh the labels mid-run).
    if (!c.Preparing && c.State() == stStop) {
        RunBut->setEnabled(true);
        SaveAs->setEnabled(true);
    }
    const std::string frames = std::to_string(c.FrameMax());
    if (decoding) {
        TrackLabel->SetCaption(Q(track + AppMessages::TrackLengthOpen + frames + AppMessages::LengthClose));
        WaveLabel->SetCaption(Q(wave));
        MakeLabel->SetCaption(Q(AppMessages::WaveFileIn + c.FormatDescription() + AppMessages::WaveFileInClose));
    } else {
        TrackLabel->SetCaption(Q(track + AppMessages::ConversionLengthOpen + frames + AppMessages::LengthClose));
        WaveLabel->SetCaption(Q(wave + AppMessages::WaveFormatOpen + c.FormatDescription() + AppMessages::WaveFormatClose));
        MakeLabel->SetCaption(QString::fromLatin1(Adaptive->isChecked() ? AppMessages::TrackUsingAdaptive
                                                                        : AppMessages::TrackUsingFixed));
    }
    // If the labels are refreshed during a run, the next finished frame sets the gauge to its true
    // value again.
    Gauge->SetProgress(0);
}

void TMainFrm::ZelkConvertorStateChange()
{
    StatusLabel->SetCaption(Q(AppMessages::StatusPrefix + ZelkConvertor.GetStateAsStr()));
    if (ZelkConvertor.State() == stStop) {
        FrameLabel->SetCaption(QString::fromLatin1(AppMessages::FrameIdle));
        // The controls are enabled before the focus is set, because a disabled button cannot take
        // it.
        EnableControls(true);
        FileOpenBut->setFocus(Qt::OtherFocusReason);
    } else {
        FrameLabel->SetCaption(QString::fromLatin1(AppMessages::FramePrefix) + QString::number(ZelkConvertor.Processed()));
    }
    TimeLabel->SetCaption(QString::fromLatin1(AppMessages::TimeIdle));
}

void TMainFrm::ZelkConvertorStartFirstFrame()
{
    // Restarts the clock at the first frame, so that the time the converter needed for its
    // preparation does not enter the estimate of the remaining time.
    LastTick = TickCount();
    Elapsed = 0;
    TimeShownAt = 0;
    // A close accepted while the run was being prepared stops it here.
    if (Closed)
        ZelkConvertor.AbortRun();
}

void TMainFrm::ZelkConvertorFrameFinished()
{
    // Covers a window closed while frames are being converted. The test for stAbort keeps the stop
    // from being requested again with the frames that may still follow.
    if (Closed && ZelkConvertor.State() != stAbort)
        ZelkConvertor.AbortRun();
    Gauge->SetProgress(ZelkConvertor.Processed());
    FrameLabel->SetCaption(QString::fromLatin1(AppMessages::FramePrefix) + QString::number(ZelkConvertor.Processed()));
    // The remaining time is counted after every frame but written at most
    // a few times a second: the first frame, then every RemainingTimeStep
    // milliseconds of run time.
    const int32_t before = Elapsed;
    const std::string remaining = RemainingTime();
    if (ZelkConvertor.Processed() <= 1 || Elapsed - TimeShownAt >= RemainingTimeStep || Elapsed < before) {
        TimeShownAt = Elapsed;
        TimeLabel->SetCaption(QString::fromLatin1(AppMessages::TimePrefix) + Q(remaining));
    }
}

// Switches what must not be used during a run. Stop is left alone, so it stays usable, and Wave
// Settings comes back only when the converter is set to decode. Save As is handled by
// ZelkConvertorFileNameChange.
void TMainFrm::EnableControls(bool on)
{
    FileOpenBut->setEnabled(on);
    RunBut->setEnabled(on);
    File1->menuAction()->setEnabled(on);
    Run1->setEnabled(on);
    Wave->setEnabled(on && ZelkConvertor.ConvertorMode() == cmDecoding);
}

// ------------------------------------------------------------------ runs

void TMainFrm::RunButClick()
{
    if (ZelkConvertor.BatchActive)
        return;
    // Not on top of a run or a selection still on the stack.
    if (Nesting > 0 || ZelkConvertor.State() != stStop)
        return;
    StartRun();
}

// Converts the file now set in the converter and returns when that run is over. RunButClick calls
// it for a single file and ConvertOne for each file of a batch, both after their own tests that a
// run may begin.
void TMainFrm::StartRun()
{
    TNesting nesting(Nesting);
    // Read before events are processed: comparing it with BatchActive afterwards shows whether a
    // stop arrived in between.
    const bool batch = ZelkConvertor.BatchActive;
    EnableControls(false);
    Gauge->SetMaxValue(ZelkConvertor.FrameMax());
    Gauge->SetProgress(0);
    StatusLabel->SetCaption(QString::fromLatin1(AppMessages::StatusInitialising));
    // Lets the new status be drawn, and also lets a click on Stop or Close through, which is why
    // both are tested next.
    UI.ProcessMessages();
    // The window was closed, or the batch stopped, while the run was being
    // set up: no run starts, the window returns to its idle state.
    if (Closed || (batch && !ZelkConvertor.BatchActive)) {
        ZelkConvertor.SetState(stStop);
        return;
    }
    LastTick = TickCount();
    Elapsed = 0;
    // hardware_concurrency may return 0 when the number is not known, so at least one worker is
    // used. The count goes back to 1 after decoding and does not carry over to a later run.
    if (ZelkConvertor.ConvertorMode() == cmDecoding) {
        // A single file is decoded on every core; a batch keeps to one thread.
        ZelkConvertor.Workers = batch ? 1 : static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
        ZelkConvertor.Decode();
        ZelkConvertor.Workers = 1;
    } else {
        ZelkConvertor.Encode();
    }
    // Open takes the keyboard back from Stop, which held it while Open and
    // Start were disabled, so Enter and Escape keep their own meanings.
    if (FileOpenBut->isEnabled())
        FileOpenBut->setFocus(Qt::OtherFocusReason);
}

// Adds the time since the last call to Elapsed and turns it into text. Each call moves LastTick,
// so calling it twice for one frame does not count any time twice.
std::string TMainFrm::RemainingTime()
{
    const uint32_t now = TickCount();
    // Unsigned subtraction stays right when the tick count wraps: from 4294967290 to 4 it gives
    // 10.
    const uint32_t delta = now - LastTick;
    LastTick = now;
    if (!Running())
        return AppMessages::NoTime;
    // The sum is formed unsigned because overflow of a signed integer is undefined in C++.
    Elapsed = static_cast<int32_t>(static_cast<uint32_t>(Elapsed) + delta);
    return RemainingTimeText(Elapsed, ZelkConvertor.Processed(), ZelkConvertor.FrameMax(), TimeFormat);
}

// Does nothing when neither a run nor a batch is active, so the button and Escape may be used at
// any time. Otherwise the user has to confirm before anything is stopped.
void TMainFrm::StopButClick()
{
    if (!Running() && !ZelkConvertor.BatchActive)
        return;
    if (UI.MessageDlg(AppMessages::StopQuestion, TMsgDlgType::mtConfirmation, mbYes | mbNo) !=
        TModalResult::mrYes)
        return;
    // Both calls are needed: AbortRun stops the file being converted, and EndBatch keeps the batch
    // from going on to the next one, as RunsStopped tests BatchActive between the steps.
    ZelkConvertor.AbortRun();
    EndBatch(ZelkConvertor);
    ScMemo->Clear();
    DsMemo->Clear();
    SetWidth(455);
    ZelkConvertor.ClearFileNames();
}

void TMainFrm::BrowseFolderClick()
{
    if (std::optional<std::string> folder = UI.FolderDialog("Browse Folder"))
        OpenArchiveWindow(*folder);
}

// The window deletes itself when it is closed, so the returned pointer is valid only until then
// and must not be deleted by the caller.
TArchiveWindow* TMainFrm::OpenArchiveWindow(const std::string& folder)
{
    auto* window = new TArchiveWindow(folder, ArchiveCoefficientFiles, {}, &UI);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

void TMainFrm::SaveAsClick()
{
    if (ZelkConvertor.BatchActive)
        return;
    const bool decoding = ZelkConvertor.ConvertorMode() == cmDecoding;
    SaveDialog.FileName = decoding ? "*.WAV" : "*.TRK";
    SaveDialog.DefaultExt = decoding ? "WAV" : "TRK";
    // The dialog starts in the folder of the output named now.
    SaveDialog.InitialDir = ExtractFilePath(decoding ? ZelkConvertor.WaveName() : ZelkConvertor.TrackName());
    std::optional<std::string> chosen = UI.SaveDialogTitled(SaveDialog, SaveDialogTitle);
    if (!chosen)
        return;
    // An extension that differs only in case passes without a question. When decoding, "take.mp3"
    // brings up the question, and Yes turns it into "take.WAV"; any other answer keeps the former
    // output name.
    if (!SameTextIgnoringCase(ExtractFileExt(*chosen), "." + SaveDialog.DefaultExt) &&
        UI.MessageDlg(AppMessages::ExtensionQuestion, TMsgDlgType::mtConfirmation, mbYes | mbNo) != TModalResult::mrYes)
        return;
    if (decoding)
        ZelkConvertor.SetWaveName(ChangeFileExt(*chosen, ".WAV"));
    else
        ZelkConvertor.SetTrackName(ChangeFileExt(*chosen, ".TRK"));
}

// Expects the check mark as it was before the click: checked means adaptive was on, so the mode
// becomes fixed, and the other way round. The labels come last because the Make row reads the new
// check mark.
void TMainFrm::AdaptiveClick()
{
    ZelkConvertor.SetEncoderMode(Adaptive->isChecked() ? emFixed : emAdaptive);
    Adaptive->setChecked(!Adaptive->isChecked());
    ZelkConvertorFileNameChange();
}

void TMainFrm::WaveClick()
{
    if (OptWaveDlg == nullptr)
        return;
    // Shows the present settings in the dialog, where index 0 stands for 16 bits or stereo and
    // index 1 for 8 bits or mono. The order of the radio items must agree with this.
    OptWaveDlg->BitSampRadio->SetItemIndex(OutBits == 16 ? 0 : 1);
    OptWaveDlg->ChanRadio->SetItemIndex(OutChannels == 2 ? 0 : 1);
    if (UI.ShowModal(*OptWaveDlg) != TModalResult::mrOk)
        return;
    const TRadioGroup& bits = *OptWaveDlg->BitSampRadio;
    const TRadioGroup& chans = *OptWaveDlg->ChanRadio;
    // The choice is read back by its text. If no button is selected, value() gives an empty string
    // and the result is 8 bits and, below, mono.
    OutBits = bits.Items().value(bits.ItemIndex()) == QString::fromLatin1(AppMessages::Bits16) ? 16 : 8;
    OutChannels = chans.Items().value(chans.ItemIndex()) == QString::fromLatin1(AppMessages::Stereo) ? 2 : 1;
    // The sample rate is not part of the dialog, so the converter's present one is passed back
    // unchanged.
    ZelkConvertor.SetWaveFormat(OutChannels, ZelkConvertor.SampleRate, OutBits);
    ZelkConvertorFileNameChange();
}

// --------------------------------------------------------------- batches

// The window's batch: the plan's check phase fills the batch column file by
// file; its run phase runs each file through StartRun, letting pending
// events be processed between the steps.
class TWindowBatch : public TBatchPlan {
public:
    // The plan works on the window's own converter, so checking a file changes the names and
    // labels the window shows.
    explicit TWindowBatch(TMainFrm& window) : TBatchPlan(window.ZelkConvertor, window.UI), W(window) {}

protected:
    // As SelectFile chooses the file; the input was refused when the name
    // part of either name is empty.
    bool Select(TZelkConvertor& c, const TBatchRun& run) override
    {
        W.SelectFile(run.Input);
        return !ExtractFileName(c.TrackName()).empty() && !ExtractFileName(c.WaveName()).empty();
    }
    bool ChecksStopped() override { return W.Closed; }
    void OnAccepted(const TBatchRun& run) override
    {
        // Each accepted file adds one line to both lists, which keeps their line numbers equal.
        // For "/out/SONG.WAV" DestMemo gets the whole name and DsMemo gets "song.wav".
        W.DestMemo->Add(Q(run.Output));
        W.DsMemo->Add(Q(LowerCase(ExtractFileName(W.DestMemo->Line(W.DestMemo->Count() - 1).toStdString()))));
    }

    // A stop or the closing of the window clears BatchActive; it ends the
    // batch at the next of these points, so nothing more is converted.
    bool RunsStopped() const override { return !W.ZelkConvertor.BatchActive || W.Closed; }
    void ConvertOne(const TBatchRun& run) override
    {
        // The file is selected again because the checks left the converter on another one, the
        // last they looked at. This also sets the default output name, so SetOutput has to come
        // after it.
        W.SelectFile(run.Input);
        W.UI.ProcessMessages();
        if (RunsStopped())
            return;
        // The output name chosen in the checks.
        SetOutput(W.ZelkConvertor, run);
        W.UI.ProcessMessages();
        if (RunsStopped())
            return;
        // The file being converted is marked in both lists.
        int line = 0;
        while (line < static_cast<int>(Runs().size()) && Runs()[static_cast<size_t>(line)].Index != run.Index)
            ++line;
        W.ScMemo->Highlight(line);
        W.DsMemo->Highlight(line);
        W.StartRun();
        W.ScMemo->Highlight(-1);
        W.DsMemo->Highlight(-1);
        W.UI.ProcessMessages();
    }
    void Finished() override { W.UI.MessageDlg(AppMessages::BatchFinished, TMsgDlgType::mtInformation, mbOK); }

private:
    TMainFrm& W;
};

// Takes the chosen files and leaves in the list only those accepted. The nesting count is held
// through the checks, the question and the whole batch, so Open and drops are refused until it
// returns.
void TMainFrm::SelectBatch(std::vector<std::string>& selection)
{
    TNesting nesting(Nesting);
    TWindowBatch plan(*this);
    ScMemo->Clear();
    DsMemo->Clear();
    DestMemo->Clear();
    for (const std::string& f : selection)
        ScMemo->Add(Q(ExtractFileName(f)));
    UI.ProcessMessages();
    // A WAVE file the reader refuses raises: the batch ends here, the lists
    // keep what they hold.
    plan.Check(selection);
    // The window closed during the checks: nothing more.
    for (const TBatchRefusal& r : plan.Refusals())
        if (r.Kind == TRefusalKind::rkStopped)
            return;
    // The input list is rebuilt from the accepted files so that its lines match those of DsMemo:
    // of five files with one refused, four lines remain and the count shows 4.
    selection.clear();
    for (const TBatchRun& run : plan.Runs())
        selection.push_back(run.Input);
    ScMemo->Clear();
    for (const std::string& f : selection)
        ScMemo->Add(Q(ExtractFileName(f)));
    SelPanel->SetCaption(QString::fromLatin1(AppMessages::SelectedPrefix) + QString::number(ScMemo->Count()));
    if (!selection.empty() && !Closed) {
        if (UI.MessageDlg(AppMessages::ReadyQuestion, TMsgDlgType::mtInformation, mbOK | mbCancel) ==
            TModalResult::mrOk)
            RunBatch(plan);
        else
            SetWidth(455);
    }
}

void TMainFrm::RunBatch(TWindowBatch& plan)
{
    // The plan holds the accepted files and their output names, the lines
    // of DestMemo.
    plan.RunAll();
}

// --------------------------------------------------------------- closing

void TMainFrm::CloseButClick()
{
    // close() sends a close event, so the button, the menu item and the title bar all pass through
    // closeEvent and its question.
    close();
}

void TMainFrm::Exit1Click()
{
    close();
}

// Returns whether the window may close. When idle it agrees without asking; otherwise the user
// must confirm, and then the batch is ended and the run is told to stop.
bool TMainFrm::FormCloseQuery()
{
    if (Running() || ZelkConvertor.BatchActive) {
        if (UI.MessageDlg(AppMessages::CloseQuestion, TMsgDlgType::mtConfirmation,
                          mbOK | mbCancel) != TModalResult::mrOk)
            return false;
        EndBatch(ZelkConvertor);
        ZelkConvertor.AbortRun();
    }
    return true;
}

void TMainFrm::FormClose()
{
    if (HelpWindow != nullptr)
        HelpWindow->Quit();
    // Handlers still on the stack see this flag: StartRun gives up before converting, a run stops
    // at its next frame event, and a batch starts no further file.
    Closed = true;
    // The program ends once the handlers still on the stack (a run ending
    // after the stop just requested) have returned to the event loop.
    QCoreApplication::quit();
}

void TMainFrm::closeEvent(QCloseEvent* event)
{
    // Starts as true, so if the query fails with an exception, the error is shown and the window
    // still closes.
    bool ok = true;
    Guarded([&] { ok = FormCloseQuery(); });
    if (!ok) {
        event->ignore();
        return;
    }
    event->accept();
    FormClose();
}

// ------------------------------------------------------------------ help

void TMainFrm::Inhoud1Click()
{
    HelpWindow->ShowContents();
}

void TMainFrm::HelpvoorHelp1Click()
{
    HelpWindow->ShowHelpOnHelp();
}

void TMainFrm::About2Click()
{
    if (Z2WAbout != nullptr)
        UI.ShowModal(*Z2WAbout);
}

// Climbs from the object through its parents to the first one with a context other than 0. Stop
// has 5 and gives it at once; Start has none and nor do the panels around it, so 0 is passed on. A
// null object also gives 0.
void TMainFrm::ShowHelpFor(QObject* object)
{
    int context = 0;
    for (QObject* o = object; o != nullptr && context == 0; o = o->parent())
        context = o->property(HelpContextProperty).toInt();
    HelpWindow->ShowContext(context);
}

// Gets the keys that the focused control did not use itself.
void TMainFrm::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_F1: {
        QWidget* focus = QApplication::focusWidget();
        // The application's focus may lie in another window, such as an archive window. In that
        // case the control that last had the focus in this window is used.
        ShowHelpFor(focus != nullptr && isAncestorOf(focus) ? focus : focusWidget());
        return;
    }
    // click() has no effect on a disabled button, so Enter does not open a file while a run has
    // Open disabled.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The default button.
        FileOpenBut->click();
        return;
    case Qt::Key_Escape:
        // The cancel button.
        StopBut->click();
        return;
    default:
        QMainWindow::keyPressEvent(event);
    }
}

bool TMainFrm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            // The menu is closed first, as an open popup would keep hold of the keyboard and mouse
            // while help is shown. Returning true keeps the key from the menu.
            menu->close();
            ShowHelpFor(menu);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// --------------------------------------------------------- drag and drop

namespace {

// Picks from the dropped items the local files that exist and are tracks or wave files, in their
// given order. Others are left out without a message, so a mixed drop still works with the rest.
std::vector<std::string> DroppedFiles(const QMimeData* data)
{
    std::vector<std::string> files;
    if (data == nullptr || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        std::string name = url.toLocalFile().toStdString();
        if (FileKindOf(name) != TFileKind::fkOther && FileExists(name))
            files.push_back(name);
    }
    return files;
}

} // namespace

void TMainFrm::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepts the drag only if a drop could be used, so the pointer shows a refusal during a run
    // or over unsuitable files.
    if (!RunActive() && !DroppedFiles(event->mimeData()).empty())
        event->acceptProposedAction();
}

void TMainFrm::dropEvent(QDropEvent* event)
{
    std::vector<std::string> files = DroppedFiles(event->mimeData());
    // Tested again because a run can begin between the drag entering the window and the drop.
    if (RunActive() || files.empty())
        return;
    event->acceptProposedAction();
    // The selection (and a batch it may start) runs after the drop has
    // been completed with its source.
    QTimer::singleShot(0, this, [this, files] { DropFiles(files); });
}

} // namespace nax
