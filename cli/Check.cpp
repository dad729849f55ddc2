// naxconv --check: reads every track completely, writes nothing, and says
// for each one whether it is sound or what is damaged and where.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "CliMessages.h"
#include "Commands.h"
#include "engine/TrackCheck.h"
#include "engine/FileTree.h"
#include "platform/FileNames.h"

namespace nax {

namespace {

std::string ResultLine(const TTrackReport& r)
{
    std::string line = r.Path + ": ";
    if (r.Ok) {
        line += "ok, " + std::to_string(r.Frames) + " frames";
        if (r.SilenceEntries > 0)
            line += " (" + std::to_string(r.SilenceFrames) + " silent in " + std::to_string(r.SilenceEntries) +
                    (r.SilenceEntries == 1 ? " entry)" : " entries)");
        return line + ", " + Duration(r.Seconds);
    }
    line += "damaged: ";
    for (size_t i = 0; i < r.Problems.size(); ++i)
        line += (i ? "; " : "") + r.Problems[i].Text;
    return line;
}

// A track given by a name that does not end in ".TRK".
TTrackReport NotATrack(const std::string& path)
{
    TTrackReport r;
    r.Path = path;
    TTrackProblem p;
    p.Kind = TProblemKind::pkNotATrack;
    p.File = path;
    p.Text = WrongTypeMessage(path);
    r.Problems.push_back(p);
    return r;
}

} // namespace

int CheckFiles(const TCheckOptions& options, TConsoleUserInterface& ui)
{
    // Directories stand for the tracks in them; a file given by name is
    // checked as a track when its name says so, or when it does not exist
    // (it is then reported as the track it cannot be).
    TTreeOptions tree;
    tree.Recursive = options.Recursive;
    const TTreeExpansion expanded = ExpandInputs(options.Files, tree);
    for (const std::string& error : expanded.Errors)
        ui.Say(CliMessages::CannotListDirectory(error));
    struct TInput {
        std::string Path;
        bool Track;
    };
    std::vector<TInput> inputs;
    for (const TTreeFile& file : expanded.Files)
        inputs.push_back({file.Path, IsTrackFileName(file.Path) || ::access(file.Path.c_str(), F_OK) != 0});
    const size_t count = inputs.size();
    std::vector<TTrackReport> reports(count);
    std::vector<bool> done(count, false);
    std::mutex lock;
    std::condition_variable changed;
    size_t next = 0;

    const auto started = std::chrono::steady_clock::now();
    auto work = [&] {
        for (;;) {
            size_t i;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (next >= count)
                    return;
                i = next++;
            }
            TTrackReport r = inputs[i].Track ? CheckTrack(inputs[i].Path) : NotATrack(inputs[i].Path);
            {
                std::lock_guard<std::mutex> guard(lock);
                reports[i] = std::move(r);
                done[i] = true;
            }
            changed.notify_one();
        }
    };
    const size_t workers = std::clamp<size_t>(static_cast<size_t>(std::max(options.Jobs, 1)), 1,
                                              std::max<size_t>(count, 1));
    std::vector<std::thread> pool;
    for (size_t w = 0; w < workers; ++w)
        pool.emplace_back(work);

    // The results in input order, each as soon as it and all before it are known.
    if (options.Json)
        std::printf("[");
    int sound = 0;
    int damaged = 0;
    double seconds = 0;
    for (size_t i = 0; i < count; ++i) {
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return done[i]; });
        }
        const TTrackReport& r = reports[i];
        (r.Ok ? sound : damaged)++;
        seconds += r.Seconds;
        if (options.Json)
            std::printf("%s\n  %s", i ? "," : "", TrackReportJson(r).c_str());
        else
            std::printf("%s\n", ResultLine(r).c_str());
        std::fflush(stdout);
    }
    if (options.Json)
        std::printf("%s]\n", count ? "\n" : "");
    std::fflush(stdout);
    for (std::thread& t : pool)
        t.join();

    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char summary[256];
    std::snprintf(summary, sizeof summary, "%zu %s checked: %d sound, %d damaged; %s of audio in %.2f s (%.0f tracks/s)",
                  count, count == 1 ? "track" : "tracks", sound, damaged, Duration(seconds).c_str(), wall,
                  wall > 0 ? static_cast<double>(count) / wall : 0.0);
    ui.Say(summary);
    if (count == 0) {
        ui.Say(CliMessages::DirectoriesHoldNothing(false, options.Recursive));
        return 1;
    }
    return damaged == 0 && expanded.Errors.empty() ? 0 : 1;
}

} // namespace nax
