/*
 * Runs a batch's conversions either in turn on the calling thread or each on a thread of its own.
 * Side by side, the calling thread is the coordinator: it starts files, joins those that ended,
 * prints their stored lines in batch order, polls for a stop and draws the status line. A file's
 * thread talks to it through its TFileConsole, the shared stop flag and the Finished flag under
 * one mutex. Encodes also pass a turn along, which orders the creation of their fragment files.
 * Console and the Done and NotRun hooks are used from the calling thread alone.
 */
#include "BatchRunner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "CliMessages.h"
#include "Commands.h"
#include "FileConsole.h"
#include "engine/RunScope.h"
#include "engine/Zelkcon.h"
#include "platform/FileNames.h"

namespace nax {

namespace {

constexpr auto StatusInterval = std::chrono::milliseconds(250);
constexpr auto PollInterval = std::chrono::milliseconds(50);

int Percent(int64_t done, int64_t total)
{
    // A run of unknown length shows 0 instead of dividing by zero. The division drops the
    // fraction, so 2 of 3 gives 66, and the clamp holds a count past the total at 100.
    if (total <= 0)
        return 0;
    return static_cast<int>(std::clamp<int64_t>(done * 100 / total, 0, 100));
}

// A name fit for the status line: control characters shown as '?'.
std::string Printable(const std::string& name)
{
    std::string shown = name;
    // The cast matters where char is signed: bytes of UTF-8 letters would be negative there, fall
    // below 0x20 and turn into '?'.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return shown;
}

size_t TerminalWidth()
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    // Used when stderr is no terminal or reports a width of zero.
    return 80;
}

// The stop signals go to the thread that waits for the files, never to the
// threads that convert them (nor to the helpers these start).
void KeepStopSignalsAway()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&signals, signal);
    // Changes the mask of the calling thread only. Threads it starts later inherit the mask, so
    // this has to run before the converter creates its helpers.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// Lets the encodes of a batch make their fragment files one after another
// in the batch's order.
class TCreationTurns {
public:
    void WaitFor(size_t turn)
    {
        std::unique_lock<std::mutex> hold(Lock);
        Changed.wait(hold, [&] { return Next == turn; });
    }
    void Pass(size_t turn)
    {
        {
            std::lock_guard<std::mutex> hold(Lock);
            // Only the holder of the current turn moves it on, which makes a second Pass for the
            // same turn harmless.
            if (Next == turn)
                Next = turn + 1;
        }
        Changed.notify_all();
    }

private:
    std::mutex Lock;
    std::condition_variable Changed;
    size_t Next = 0;
};

// The status line on stderr, drawn by one thread.
class TStatusLine {
public:
    void Draw(const std::string& text)
    {
        // The erase after the text removes what a longer previous line left behind.
        std::fprintf(stderr, "\r%s\033[K", text.c_str());
        std::fflush(stderr);
        Shown = true;
    }
    void Clear()
    {
        // Without a drawn line nothing is written, so output that never had a status line stays
        // free of escape codes.
        if (!Shown)
            return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        Shown = false;
    }

private:
    bool Shown = false;
};

} // namespace

std::string BatchStatusLine(const std::vector<TFileInFlight>& running, size_t filesDone, size_t files,
                            int64_t framesDone, int64_t frames, size_t width)
{
    std::string line = std::to_string(running.size()) + " running:";
    for (size_t i = 0; i < running.size(); ++i)
        line += (i ? ", " : " ") + Printable(running[i].Name) + " " +
                std::to_string(Percent(running[i].Frame, running[i].Frames)) + "%";
    const std::string whole = " | " + std::to_string(filesDone) + " of " + std::to_string(files) + " files, " +
                              std::to_string(Percent(framesDone, frames)) + "%";
    if (width == 0)
        return {};
    // The whole batch stays in view; the list of files gives way.
    if (line.size() + whole.size() > width) {
        // The 3 is the length of the dots. With width 40 and a 21-character tail such as " | 5 of
        // 16 files, 38%", 16 characters of the list stay: "3 running: A.TRK... | 5 of 16 files,
        // 38%". If even the tail does not fit, room is 0 and the final resize cuts it.
        const size_t room = width > whole.size() + 3 ? width - whole.size() - 3 : 0;
        line = line.substr(0, room) + "...";
    }
    line += whole;
    if (line.size() > width)
        line.resize(width);
    return line;
}

TBatchRunner::TBatchRunner(TConsoleUserInterface& console, int32_t workers, THooks hooks)
    : Console(console), Workers(std::max(workers, 1)), Hooks(std::move(hooks))
{
}

void TBatchRunner::Run(const std::vector<TBatchRun>& runs)
{
    // No more files at once than workers, since each file takes at least one. An empty batch gives
    // 0 and goes through the plain loop, which does nothing.
    const size_t atOnce = std::min(runs.size(), static_cast<size_t>(Workers));
    if (atOnce <= 1)
        RunOneByOne(runs);
    else
        RunSideBySide(runs, atOnce);
}

void TBatchRunner::RunOneByOne(const std::vector<TBatchRun>& runs)
{
    for (const TBatchRun& run : runs) {
        if (Console.StopRequested) {
            Hooks.NotRun(run);
            continue;
        }
        TZelkConvertor conv(Console);
        // The single running file gets all the workers.
        conv.Workers = Workers;
        Hooks.Prepare(conv, Console);
        conv.OnFrameFinished = [this](TZelkConvertor& c) { Console.Progress.Update(c.Processed()); };
        TZelkConvertor* const before = Console.Convertor;
        Console.Convertor = &conv;
        TFileOutcome outcome;
        {
            TBatchRunScope batch(conv);
            try {
                outcome = Hooks.Convert(conv, Console, run);
            } catch (...) {
                // conv dies as the exception leaves this scope, so the console must be pointed
                // back first. Unlike in the threaded path, the exception then ends the whole
                // batch.
                Console.Convertor = before;
                throw;
            }
        }
        Console.Convertor = before;
        Hooks.Done(run, outcome);
    }
}

void TBatchRunner::RunSideBySide(const std::vector<TBatchRun>& runs, size_t atOnce)
{
    struct TFile {
        const TBatchRun* Run = nullptr;
        std::unique_ptr<TFileConsole> UI;
        int32_t Workers = 1;
        // Counts encodes only: in a batch of decode, encode, decode, encode the two encodes get
        // turns 0 and 1. Unused for a decode.
        size_t EncodeTurn = 0;
        std::thread Thread;
        bool Started = false;
        bool Finished = false; // under Lock
        bool Joined = false;
        TFileOutcome Outcome;
        std::string Failure; // an unforeseen fault that ended the file
    };
    // Sized once and never grown, because the threads hold references to its elements.
    std::vector<TFile> files(runs.size());
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable finished;
    TCreationTurns turns;
    size_t encodes = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        files[i].Run = &runs[i];
        if (runs[i].Direction == cmEncoding)
            files[i].EncodeTurn = encodes++;
    }
    int64_t frames = 0;
    for (const TBatchRun& run : runs)
        frames += std::max(run.FrameMax, 0);

    auto convertOne = [&](TFile& file) {
        KeepStopSignalsAway();
        TFileConsole& ui = *file.UI;
        const bool encoding = file.Run->Direction == cmEncoding;
        try {
            TZelkConvertor conv(ui);
            conv.Workers = file.Workers;
            Hooks.Prepare(conv, ui);
            conv.OnFrameFinished = [&ui](TZelkConvertor& c) { ui.Frame.store(c.Processed(), std::memory_order_relaxed); };
            ui.Convertor = &conv;
            if (encoding) {
                // Cannot wait on a file that has not started: files start in batch order, so the
                // encodes with earlier turns already have their threads.
                turns.WaitFor(file.EncodeTurn);
                // The fragment is there once the first frame starts.
                conv.OnStartFirstFrame = [&](TZelkConvertor&) { turns.Pass(file.EncodeTurn); };
            }
            TBatchRunScope batch(conv);
            file.Outcome = Hooks.Convert(conv, ui, *file.Run);
            // conv ends with this block, and the console outlives it.
            ui.Convertor = nullptr;
        } catch (const std::exception& e) {
            // An exception that left the thread function would terminate the program, so it is
            // kept as text for the coordinator to report.
            ui.Convertor = nullptr;
            file.Failure = e.what();
        } catch (...) {
            ui.Convertor = nullptr;
            file.Failure = "unknown failure";
        }
        // Repeats the pass for an encode that got its turn but ended before its first frame;
        // otherwise the next encode would wait forever.
        if (encoding)
            turns.Pass(file.EncodeTurn);
        {
            std::lock_guard<std::mutex> hold(lock);
            // Set last, after Outcome and Failure. The coordinator reads those two only after
            // joining the thread, so they need no lock.
            file.Finished = true;
        }
        finished.notify_all();
    };

    TStatusLine status;
    // Set one interval back so that the first status line need not wait.
    auto lastDrawn = std::chrono::steady_clock::now() - StatusInterval;
    size_t next = 0;    // the next file to start
    size_t reported = 0; // files reported so far, in order
    size_t running = 0;
    int32_t freeWorkers = Workers;
    auto report = [&](const TFileConsole::TLine& line) {
        status.Clear();
        if (line.Result)
            Console.Print(line.Text);
        else
            Console.Say(line.Text);
    };

    while (reported < files.size()) {
        // Start files while there is room.
        while (!stop && running < atOnce && next < files.size()) {
            TFile& file = files[next];
            const size_t slots = std::min(atOnce - running, files.size() - next);
            // An even share of what is free over the files about to start. With 8 workers and 3
            // files the shares are 8/3 = 2, then 6/2 = 3, then 3/1 = 3, which uses all 8.
            file.Workers = std::max<int32_t>(1, freeWorkers / static_cast<int32_t>(slots));
            freeWorkers -= file.Workers;
            file.UI = std::make_unique<TFileConsole>(stop);
            file.Started = true;
            file.Thread = std::thread(convertOne, std::ref(file));
            ++running;
            ++next;
        }
        // Files that ended free their workers, in whatever order they end.
        for (size_t i = reported; i < next; ++i) {
            TFile& file = files[i];
            bool ended;
            {
                std::lock_guard<std::mutex> hold(lock);
                ended = file.Finished;
            }
            if (ended && !file.Joined) {
                file.Thread.join();
                file.Joined = true;
                --running;
                freeWorkers += file.Workers;
            }
        }
        // Report in order: the first file not yet reported shows its lines
        // as they come; the others wait for it.
        while (reported < files.size()) {
            TFile& file = files[reported];
            if (!file.Started) {
                if (!stop)
                    break;
                status.Clear();
                Hooks.NotRun(*file.Run);
                ++reported;
                continue;
            }
            // Taken before the Joined test so that a running file shows its lines early. Once
            // Joined is set its thread can add no more, so this call then gets the last of them.
            for (const TFileConsole::TLine& line : file.UI->TakeLines())
                report(line);
            if (!file.Joined)
                break;
            if (!file.Failure.empty()) {
                status.Clear();
                Console.Say(FailureText(file.Run->Input, file.Failure));
                // Convert threw before it could report, so the result line is printed here. Done
                // still follows, with the default outcome, Converted false.
                Console.Print(CliMessages::Failed(file.Run->Input, file.Run->Output) + CliMessages::NothingWritten);
            }
            status.Clear();
            Hooks.Done(*file.Run, file.Outcome);
            file.UI.reset();
            ++reported;
        }
        if (reported == files.size())
            break;
        if (running > 0) {
            std::unique_lock<std::mutex> hold(lock);
            // The predicate is tested before sleeping, so an end signalled since the scan above is
            // not missed. The timeout bounds how long new lines and stop signals wait.
            finished.wait_for(hold, PollInterval, [&] {
                for (size_t i = reported; i < next; ++i)
                    if (files[i].Finished && !files[i].Joined)
                        return true;
                return false;
            });
        }
        // Ctrl+C and the other stop signals arrive here.
        Console.ProcessMessages();
        // stop is never cleared. Running files are still waited for and reported in their place,
        // and those not started go to NotRun.
        if (Console.StopRequested)
            stop = true;
        const auto now = std::chrono::steady_clock::now();
        if (Console.Progress.Enabled && running > 0 && now - lastDrawn >= StatusInterval) {
            lastDrawn = now;
            std::vector<TFileInFlight> inFlight;
            int64_t framesDone = 0;
            for (size_t i = 0; i < next; ++i) {
                const TFile& file = files[i];
                // Joined files count in full, even failed ones, so the total can reach 100%. The
                // test also keeps the loop away from UI, which is gone once a file is reported.
                if (file.Joined) {
                    framesDone += std::max(file.Run->FrameMax, 0);
                    continue;
                }
                const int32_t frame = file.UI->Frame.load(std::memory_order_relaxed);
                framesDone += std::min(frame, std::max(file.Run->FrameMax, 0));
                inFlight.push_back({ExtractFileName(file.Run->Input), frame, file.Run->FrameMax});
            }
            // Files done are those started less those in flight, including some that ended but
            // still wait to be reported. One column is left free so the line does not wrap, as \r
            // could not return to its start then.
            status.Draw(BatchStatusLine(inFlight, next - inFlight.size(), files.size(), framesDone, frames,
                                        TerminalWidth() - 1));
        }
    }
    status.Clear();
}

} // namespace nax
