// Not a test: how much slower a long decode is in the main window than the
// same decode by the converter alone (and by naxconv), and a picture of the
// window in the middle of a batch.
//   bench_app_window [--frames N | --track FILE.TRK] [--repeat R] [--naxconv PATH] [--screenshot FILE.png]
// --track decodes that track (its WAVE file beside it is replaced) instead
// of a made one of N frames.
// With BENCH_VARIANTS=1 it also times the window with the events processed
// but no labels drawn, and with the labels drawn but no events processed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QPushButton>
#include <QtTest>

#include "AppTestSupport.h"
#include "app/Pictures.h"
#include "platform/FileNames.h"

using namespace nax;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

class TNullUI : public TUserInterface {
public:
    TModalResult MessageDlg(const std::string&, TMsgDlgType, TMsgDlgButtons) override { return TModalResult::mrYes; }
    std::optional<std::string> SaveDialog(const TSaveDialogRequest&) override { return std::nullopt; }
    void ProcessMessages() override {}
    void MessageBeep() override {}
};

// The real user interface, with every question answered Yes or OK.
class TBenchUI : public TQtUserInterface {
public:
    TModalResult MessageDlg(const std::string& message, TMsgDlgType, TMsgDlgButtons buttons) override
    {
        std::fprintf(stderr, "  (answered: %s)\n", message.c_str());
        return (buttons & mbYes) ? TModalResult::mrYes : TModalResult::mrOk;
    }
    bool NoEvents = false;
    void ProcessMessages() override
    {
        if (!NoEvents)
            TQtUserInterface::ProcessMessages();
        if (Hook)
            Hook();
    }
    std::function<void()> Hook;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setWindowIcon(MainIcon());
    int frames = 20000;
    int repeat = 3;
    std::string naxconv = ProgramDirectory() + "naxconv";
    std::string screenshot;
    std::string given;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--frames"))
            frames = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--repeat"))
            repeat = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--naxconv"))
            naxconv = argv[i + 1];
        else if (!std::strcmp(argv[i], "--screenshot"))
            screenshot = argv[i + 1];
        else if (!std::strcmp(argv[i], "--track"))
            given = argv[i + 1];
    }
    const std::string cof = naxtest::CoefficientFile();
    const std::string dir = apptest::TempDir("bench");
    auto t0 = Clock::now();
    const std::string track = given.empty() ? apptest::MakeTrack(dir, "LONG", frames) : given;
    if (given.empty()) {
        std::printf("platform %s, track of %d frames made in %.2f s\n", qPrintable(QGuiApplication::platformName()),
                    frames, Seconds(t0));
    } else {
        TNullUI ui;
        TZelkConvertor c(ui, {cof});
        c.SetTrackName(track);
        frames = c.FrameMax();
        std::printf("platform %s, track %s of %d frames\n", qPrintable(QGuiApplication::platformName()),
                    track.c_str(), frames);
    }
    // What the window decodes the track to.
    const std::string windowWave = ChangeFileExt(track, ".WAV");

    // The converter alone.
    double engine = 1e9;
    for (int r = 0; r < repeat; ++r) {
        TNullUI ui;
        TZelkConvertor c(ui, {cof});
        c.FreeBytesQuery = [](const std::string&) { return int64_t(1) << 50; };
        c.SetTrackName(track);
        c.SetWaveName(dir + "ENGINE.WAV");
        std::filesystem::remove(dir + "ENGINE.WAV");
        auto t = Clock::now();
        c.Decode();
        engine = std::min(engine, Seconds(t));
    }

    // The main window: the run inside the Start button's handler, events
    // processed and the labels, gauge and remaining time drawn after every
    // frame.
    double window = 1e9;
    {
        TBenchUI ui;
        TMainFrm w(ui, {cof});
        TZ2WAbout about;
        TOptWaveDlg waveDlg;
        w.AttachForms(about, waveDlg);
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            std::fprintf(stderr, "window not exposed\n");
        for (int r = 0; r < repeat; ++r) {
            std::filesystem::remove(windowWave);
            w.DropFiles({track});
            QCoreApplication::processEvents();
            auto t = Clock::now();
            w.RunBut->click();
            window = std::min(window, Seconds(t));
        }
        if (std::getenv("BENCH_VARIANTS")) {
            auto once = [&](const char* what) {
                std::filesystem::remove(windowWave);
                w.DropFiles({track});
                QCoreApplication::processEvents();
                auto t = Clock::now();
                w.RunBut->click();
                std::printf("  variant %s: %.3f s\n", what, Seconds(t));
            };
            auto saved = w.ZelkConvertor.OnFrameFinished;
            w.ZelkConvertor.OnFrameFinished = nullptr;
            once("events only, no labels");
            w.ZelkConvertor.OnFrameFinished = saved;
            ui.NoEvents = true;
            once("labels, no events");
            ui.NoEvents = false;
        }
        if (!screenshot.empty()) {
            // A batch of two, pictured in the middle of the second file.
            const std::string second = apptest::MakeTrack(dir, "SECOND", 600);
            std::filesystem::remove(windowWave);
            bool taken = false;
            ui.Hook = [&] {
                TZelkConvertor& c = w.ZelkConvertor;
                if (!taken && c.State() == stDecoding && c.TrackName() == second && c.Processed() == 250) {
                    taken = true;
                    w.grab().save(QString::fromStdString(screenshot));
                }
            };
            w.DropFiles({track, second});
            QCoreApplication::processEvents();
            std::printf("screenshot %s: %s\n", taken ? "written to" : "NOT taken", screenshot.c_str());
        }
    }

    std::printf("decode of %d frames: converter alone %.3f s, in the window %.3f s, ratio %.3f\n", frames, engine,
                window, window / engine);
    if (FileExists(naxconv)) {
        double cli = 1e9;
        for (int r = 0; r < repeat; ++r) {
            std::string cmd = naxtest::Quote(naxconv) + " -f -q -o " + naxtest::Quote(dir + "CLI.WAV") + " " +
                              naxtest::Quote(track) + " >/dev/null 2>&1";
            auto t = Clock::now();
            if (std::system(cmd.c_str()) != 0)
                std::fprintf(stderr, "naxconv failed\n");
            cli = std::min(cli, Seconds(t));
        }
        std::printf("naxconv %.3f s, window / naxconv %.3f\n", cli, window / cli);
    }
    std::filesystem::remove(windowWave);
    std::filesystem::remove_all(dir);
    return 0;
}
