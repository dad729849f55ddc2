// The run phase of naxconv's batches: the accepted files converted side by
// side, each on a converter of its own.
//
// With W workers (threads in all) and F files, min(F, W) files run at once;
// a file that starts gets an even share of the workers not in use (at least
// one), so with fewer files than workers the spare ones go into the files.
// With one file at a time the files run one after another on the calling
// thread, showing their lines and progress as they come.
//
// Files start in the order of the batch. What a file shows is kept until
// every file before it has been reported, so the lines and the result lines
// come out in the order of the batch whatever order the files finish in.
// Encodes make their fragment files in that order too (each waits until the
// encode before it has made its own), so the fragment names are the same at
// every number of workers.
//
// A stop (Ctrl+C, SIGTERM, SIGHUP) reaches every running file between two
// frames; no file starts after it. On a terminal one status line shows the
// files in flight and the whole batch.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ConsoleUserInterface.h"
#include "engine/BatchPlan.h"

namespace nax {

struct TFileOutcome {
    bool Converted = false;
    double AudioSeconds = 0;
};

// One running file as the status line shows it.
struct TFileInFlight {
    std::string Name;
    int32_t Frame = 0;
    int32_t Frames = 0;
};

// "3 running: A.TRK 45%, B.TRK 12%, C.TRK 80% | 5 of 16 files, 38%", cut
// to width characters.
std::string BatchStatusLine(const std::vector<TFileInFlight>& running, size_t filesDone, size_t files,
                            int64_t framesDone, int64_t frames, size_t width);

class TBatchRunner {
public:
    struct THooks {
        // Gives a new converter (its Workers set) the front end's
        // settings; ui is the console of the file it will convert.
        std::function<void(TZelkConvertor&, TConsoleUserInterface&)> Prepare;
        // Sets the run up on the converter, carries it out and reports it
        // through ui. Called on the file's own thread.
        std::function<TFileOutcome(TZelkConvertor&, TConsoleUserInterface&, const TBatchRun&)> Convert;
        // On the calling thread, in the order of the runs: a file that ran,
        // and one that the stop left out.
        std::function<void(const TBatchRun&, const TFileOutcome&)> Done;
        std::function<void(const TBatchRun&)> NotRun;
    };

    TBatchRunner(TConsoleUserInterface& console, int32_t workers, THooks hooks);
    void Run(const std::vector<TBatchRun>& runs);

private:
    void RunOneByOne(const std::vector<TBatchRun>& runs);
    void RunSideBySide(const std::vector<TBatchRun>& runs, size_t atOnce);

    TConsoleUserInterface& Console;
    int32_t Workers;
    THooks Hooks;
};

} // namespace nax
