/*
 * Refuses batch inputs that cannot be read and outputs that would land on a file the batch still
 * needs. InputRefusal judges one path, and UnreadableFragment applies it to the .MPP files a track
 * names. AddBatchChecks hands the plan closures that compare a proposed run with the batch's
 * inputs, the files of its tracks and the runs already in the plan. Paths pass through
 * ResolvedPath before a shared TPathComparer compares them, so two spellings of one file meet.
 */
#include "BatchChecks.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/SameFile.h"
#include "platform/FileNames.h"
#include "track/NaxTrkStream.h"

namespace nax {

namespace {

namespace fs = std::filesystem;

// The fragment and level files a track names, resolved; nothing when its
// description cannot be read.
std::vector<std::string> FilesOfTrack(const std::string& track)
{
    std::vector<std::string> files;
    try {
        TNAXTrkStream description(track, fmOpenRead);
        std::string dir = ExtractFilePath(ExpandFileName(track));
        for (int i = 0; i < description.EntryCount(); ++i) {
            const std::string& stem = description.EntryName(i);
            // An entry called Silence adds no names. Any other stem gives two, so X in /a/T.TRK
            // yields /a/X.MPP and /a/X.LVL.
            if (stem == "Silence")
                continue;
            files.push_back(ResolvedPath(ResolveFileNameCase(dir + stem + ".MPP")));
            files.push_back(ResolvedPath(ResolveFileNameCase(dir + stem + ".LVL")));
        }
    } catch (const Exception&) {
    }
    return files;
}

} // namespace

std::string InputRefusal(const std::string& input)
{
    struct stat st {};
    // stat follows links, so a link is judged by what it points to, and a dangling one is reported
    // as missing.
    if (::stat(input.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    // Opening is the real test of permission. O_NONBLOCK keeps the call from hanging should the
    // path have become a FIFO since the stat.
    int fd = ::open(input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    // Comes after the open, so an empty file that may not be read reports the permission error
    // instead.
    if (st.st_size == 0)
        return "the file is empty";
    return {};
}

std::pair<std::string, std::string> UnreadableFragment(const std::string& track)
{
    try {
        TNAXTrkStream description(track, fmOpenRead);
        const std::string dir = ExtractFilePath(ExpandFileName(track));
        for (int i = 0; i < description.EntryCount(); ++i) {
            const std::string& stem = description.EntryName(i);
            if (stem == "Silence")
                continue;
            // Only the .MPP file is tested here; a missing .LVL file does not make the track
            // unreadable.
            const std::string fragment = ResolveFileNameCase(dir + stem + ".MPP");
            const std::string refusal = InputRefusal(fragment);
            if (!refusal.empty())
                return {fragment, refusal};
        }
    } catch (const Exception&) {
    }
    return {};
}

std::string ResolvedPath(const std::string& path)
{
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    // weakly_canonical accepts a path whose last parts do not exist yet, as an output's may not.
    // On an error the expanded name stands in, with its links unresolved.
    return ec ? ExpandFileName(path) : p.string();
}

void AddBatchChecks(TBatchPlan& plan, bool makeDirectories)
{
    // Every input of the selection and the files its tracks name, resolved
    // once, when the first file is checked.
    auto inputs = std::make_shared<std::vector<std::pair<std::string, std::string>>>(); // resolved, as named
    // Held by shared pointers because the closures outlive this call, and both copies of the
    // output check must see the same lists.
    auto fragments = std::make_shared<std::vector<std::pair<std::string, std::string>>>(); // resolved, track
    auto load = [inputs, fragments](const TBatchPlan& p) {
        // A filled list is not read again, so the tracks are parsed once however many outputs are
        // checked. A plan without files leaves the lists empty for a later try.
        if (!inputs->empty() || p.Files().empty())
            return;
        for (const std::string& f : p.Files()) {
            inputs->emplace_back(ResolvedPath(f), f);
            if (FileKindOf(f) == TFileKind::fkTrack)
                for (const std::string& g : FilesOfTrack(f))
                    fragments->emplace_back(g, f);
        }
    };

    // Names that differ only in case are one file where the file system
    // ignores case.
    auto same = std::make_shared<TPathComparer>();
    plan.ProposedOutputChecks.push_back([same](const TBatchPlan& p, const TBatchRun& run) -> std::optional<std::string> {
        const std::string self = ResolvedPath(run.Input);
        // Relies on the run under test not being in p.Runs() yet, or it would match itself.
        for (const TBatchRun& earlier : p.Runs())
            if (same->Same(ResolvedPath(earlier.Input), self))
                return "named twice in this batch (also as " + earlier.Input + ")";
        return std::nullopt;
    });
    if (!makeDirectories)
        plan.ProposedOutputChecks.push_back([](const TBatchPlan&, const TBatchRun& run) -> std::optional<std::string> {
            std::string dir = ExtractFilePath(ExpandFileName(run.Output));
            std::error_code ec;
            // An is_directory error counts as no directory, since the overload with ec returns
            // false then.
            if (!dir.empty() && !fs::is_directory(dir, ec))
                return "the output directory " + dir + " does not exist";
            return std::nullopt;
        });
    // Before the overwrite question for the name proposed, and again for the
    // name it left.
    TBatchPlan::TOutputCheck notRead =
        [load, inputs, fragments, same](const TBatchPlan& p, const TBatchRun& run) -> std::optional<std::string> {
            load(p);
            const std::string output = ResolvedPath(run.Output);
            for (const auto& [resolved, named] : *inputs)
                if (same->Same(resolved, output))
                    return "its output " + run.Output + " is " +
                           (named == run.Input ? std::string("the input itself") : "an input of this batch (" + named + ")");
            for (const auto& [resolved, track] : *fragments)
                if (same->Same(resolved, output))
                    return "its output " + run.Output + " is a file of the track " + track;
            // Covers outputs accepted earlier in this batch, which may not exist on disk yet and
            // so would not show up as files to overwrite.
            for (const TBatchRun& earlier : p.Runs())
                if (same->Same(ResolvedPath(earlier.Output), output))
                    return "its output " + run.Output + " is already the output of " + earlier.Input;
            return std::nullopt;
        };
    plan.ProposedOutputChecks.push_back(notRead);
    plan.AcceptedOutputChecks.push_back(notRead);
}

} // namespace nax
