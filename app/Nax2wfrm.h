// The main window: file selection, the four label rows, the status bar,
// the progress gauge and the remaining time, Save As, Stop, Close, help,
// About and the batch column. It owns the converter and draws everything
// from the converter's four events. A run is a loop inside the Start
// handler (or the batch loop inside the Open handler) that lets pending
// events be processed between frames.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QStringList>

#include "app/AppUserInterface.h"
#include "app/Timefmt.h"
#include "engine/Zelkcon.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;

namespace nax {

class TPanel;
class TLabel;
class TGauge;
class TMemo;
class THelpWindow;
class TZ2WAbout;
class TOptWaveDlg;
class TWindowBatch;
class TArchiveWindow;

// The caption of the window and the application's title.
inline constexpr const char* MainCaption = "NAX to Wave Converter";
inline constexpr const char* ApplicationTitle = "NAX Wave Converter";

class TMainFrm : public QMainWindow {
    Q_OBJECT
public:
    // The converter is built here with the program's coefficient file, or
    // with coefficientFiles when given.
    explicit TMainFrm(TAppUserInterface& ui, std::vector<std::string> coefficientFiles = {});
    ~TMainFrm() override;

    // The two dialogs, created after the main window.
    void AttachForms(TZ2WAbout& about, TOptWaveDlg& waveDialog);

    // The window's width in the form's sense: the client area plus a frame
    // of 4 pixels on either side; 455 hides the batch column, 589 shows it.
    int Width() const { return FormWidth; }
    void SetWidth(int width);

    // True while a run, a batch or the checking of a selection is under
    // way (also between the frames and files they process).
    bool RunActive() const;
    // The files of a drop, as if chosen in the open dialog.
    void DropFiles(const std::vector<std::string>& files);

    // Event handlers, named after their control and event.
    void FormCreate();
    bool FormCloseQuery();
    void FormClose();
    void FileOpenButClick();
    void RunButClick();
    void StopButClick();
    void CloseButClick();
    void Exit1Click();
    void SaveAsClick();
    void BrowseFolderClick();
    // Opens an archive window on the folder (it deletes itself when closed).
    TArchiveWindow* OpenArchiveWindow(const std::string& folder);
    void AdaptiveClick();
    void WaveClick();
    void Inhoud1Click();
    void HelpvoorHelp1Click();
    void About2Click();
    void ZelkConvertorFileNameChange();
    void ZelkConvertorStateChange();
    void ZelkConvertorStartFirstFrame();
    void ZelkConvertorFrameFinished();

    TAppUserInterface& UI;
    TZelkConvertor ZelkConvertor;

    // Output format for decoding.
    int16_t OutChannels = 2;
    uint16_t OutSampleRate = 44100;
    int16_t OutBits = 16;
    // Remaining-time bookkeeping: tick count at the last update and the
    // milliseconds spent converting in this run.
    uint32_t LastTick = 0;
    int32_t Elapsed = 0;
    // Run time at which the remaining time was last written, and how often
    // it is written at most.
    int32_t TimeShownAt = 0;
    static constexpr int32_t RemainingTimeStep = 250;
    // The system's millisecond tick count.
    std::function<uint32_t()> TickCount;
    // The user's long time format, read at start-up.
    TLongTimeFormat TimeFormat;

    // Controls, under their names.
    TPanel* Panel1;
    TPanel* StatusPanel;
    TLabel* StatusLabel;
    TPanel* FramePanel;
    TLabel* FrameLabel;
    TPanel* TimePanel;
    TLabel* TimeLabel;
    TPanel* SelPanel;
    TPanel* Panel4;
    TGauge* Gauge;
    TPanel* Panel3;
    TPanel* PathPanel; // the unnamed panel of the "Path:" row
    TLabel* PathLabel;
    TPanel* Panel6;
    TLabel* TrackLabel;
    TPanel* Panel5;
    TLabel* WaveLabel;
    TPanel* Panel7;
    TLabel* MakeLabel;
    QPushButton* FileOpenBut;
    QPushButton* RunBut;
    QPushButton* StopBut;
    QPushButton* CloseBut;
    TMemo* DestMemo;
    TPanel* BatchPanel;
    TLabel* Label1;
    TMemo* ScMemo;
    TLabel* Label2;
    TMemo* DsMemo;
    TOpenDialogRequest FileOpenDialog;
    TSaveDialogRequest SaveDialog;
    std::string SaveDialogTitle;

    // Menu.
    QMenu* File1;
    QAction* Open1;
    QAction* SaveAs;
    QAction* BrowseFolder;
    // The coefficient files the archive windows decode with (empty: the
    // program's own).
    std::vector<std::string> ArchiveCoefficientFiles;
    QAction* Exit3;
    QAction* Exit1;
    QMenu* Mode;
    QAction* Run1;
    QAction* Stop1;
    QMenu* Options;
    QAction* Adaptive;
    QAction* Wave;
    QMenu* Help1;
    QAction* Inhoud1;
    QAction* HelpvoorHelp1;
    QAction* About1;
    QAction* About2;

    THelpWindow* HelpWindow = nullptr;
    TZ2WAbout* Z2WAbout = nullptr;
    TOptWaveDlg* OptWaveDlg = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void BuildMenu();
    void OpenSelection(std::vector<std::string> files);
    std::string SelectFile(const std::string& name);
    void SetupDecode(const std::string& name);
    void SetupEncode(const std::string& name);
    void EnableControls(bool on);
    void StartRun();
    std::string RemainingTime();
    void SelectBatch(std::vector<std::string>& selection);
    void RunBatch(TWindowBatch& plan);
    void ShowHelpFor(QObject* object);
    // Runs a handler; an exception that leaves it is shown in an error box
    // and the program goes on.
    void Guarded(const std::function<void()>& handler);
    bool Running() const;

    int FormWidth = 455;
    int ClientHeight = 293;
    // Handlers of runs and selections on the stack.
    int Nesting = 0;
    // The window has closed: loops still on the stack end.
    bool Closed = false;

    friend class TWindowBatch;
};

} // namespace nax
