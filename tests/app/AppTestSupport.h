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

#include "ScriptedUserInterface.h"
#include "TestSupport.h"
#include "app/AppUserInterface.h"
#include "app/Nax2wfrm.h"
#include "app/Opwavdlg.h"
#include "app/Z2about.h"

namespace apptest {

// The shared scripted interface, widened by the desktop program's dialogs
// and forms and by processing Qt's pending events. A question without an
// answer is recorded in Unanswered (the tests check it where it matters).
class TScriptedUI : public naxtest::ScriptedUserInterface<nax::TAppUserInterface> {
public:
    std::optional<std::string> SaveDialogTitled(const nax::TSaveDialogRequest& request,
                                                const std::string& title) override;
    std::vector<std::string> OpenDialog(const nax::TOpenDialogRequest& request) override;
    nax::TModalResult ShowModal(QDialog& dialog) override;

    std::deque<std::vector<std::string>> OpenAnswers;
    // Each shown form is handed to the next of these; its result is returned.
    std::deque<std::function<nax::TModalResult(QDialog&)>> ModalAnswers;

    std::vector<nax::TOpenDialogRequest> OpenRequests;

protected:
    void PumpEvents() override;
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
