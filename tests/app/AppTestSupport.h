// What the window tests share: a user interface that records every box and
// dialog and answers them from a script, the program's forms built on it,
// and small WAVE files and tracks made for a test.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/AppUserInterface.h"
#include "app/Nax2wfrm.h"
#include "app/Opwavdlg.h"
#include "app/Z2about.h"

namespace apptest {

struct TShown {
    std::string Text;
    nax::TMsgDlgType Type;
    nax::TMsgDlgButtons Buttons;
};

class TScriptedUI : public nax::TAppUserInterface {
public:
    nax::TModalResult MessageDlg(const std::string& message, nax::TMsgDlgType type,
                                 nax::TMsgDlgButtons buttons) override;
    std::optional<std::string> SaveDialogTitled(const nax::TSaveDialogRequest& request,
                                                const std::string& title) override;
    std::vector<std::string> OpenDialog(const nax::TOpenDialogRequest& request) override;
    nax::TModalResult ShowModal(QDialog& dialog) override;
    // Processes the pending events, then calls OnProcessMessages (not
    // again from inside itself).
    void ProcessMessages() override;
    void MessageBeep() override { ++Beeps; }

    // Answers to the questions, in order. A box with only an OK button takes
    // none; a question left unanswered takes OK when it has one.
    std::deque<nax::TModalResult> Answers;
    std::deque<std::optional<std::string>> SaveAnswers;
    std::deque<std::vector<std::string>> OpenAnswers;
    // Each shown form is handed to the next of these; its result is returned.
    std::deque<std::function<nax::TModalResult(QDialog&)>> ModalAnswers;
    std::function<void()> OnProcessMessages;

    std::vector<TShown> Messages;
    std::vector<std::pair<nax::TSaveDialogRequest, std::string>> SaveRequests;
    std::vector<nax::TOpenDialogRequest> OpenRequests;
    std::vector<std::string> Unanswered;
    int Beeps = 0;
    int ProcessCount = 0;

    std::vector<std::string> Texts() const;
    bool Shown(const std::string& text) const;
    int Count(const std::string& text) const;

private:
    bool InHook = false;
};

// The program's three forms in the order of the program's start-up, on a
// scripted user interface and the build's coefficient file.
struct TForms {
    TForms();
    TScriptedUI UI;
    nax::TMainFrm MainFrm;
    nax::TZ2WAbout Z2WAbout;
    nax::TOptWaveDlg OptWaveDlg;
};

// A fresh directory for one test (trailing '/').
std::string TempDir(const std::string& hint);

// A PCM WAVE file of a tone: frames x 384 samples per channel.
void WriteWave(const std::string& path, int channels, int rate, int bits, int frames);
// A track made by encoding a WAVE file of the given frames with the
// converter; returns the track's path (dir + stem + ".TRK"). The WAVE file
// used is removed again.
std::string MakeTrack(const std::string& dir, const std::string& stem, int frames);

// The bytes of a file; its size; whether it exists.
std::vector<uint8_t> ReadBytes(const std::string& path);
bool Exists(const std::string& path);
// A WAVE file's RIFF and data sizes are filled in and agree with its
// length; returns the data size (or -1 when not so).
int64_t CompleteWaveDataSize(const std::string& path);

} // namespace apptest
