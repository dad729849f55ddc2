/*
 * Handles outputs around a conversion: directories are made, a temporary name is found beside the
 * destination, and the finished file is renamed over it or the unfinished one removed. Directories
 * made are remembered so that empty ones can be taken away again. Track fragments are not deleted
 * at once but emptied and held until RemoveAll.
 */
#include "OutputFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileNames.h"

namespace nax {

bool TOutputDirectories::MakeFor(const std::string& outputFile, std::string& error)
{
    std::string dir = ExtractFilePath(outputFile);
    if (dir.empty())
        return true;
    // The missing directories from the top down.
    std::vector<std::string> missing;
    // Climbs until a path exists. For "/srv/wav/x/t.wav" with only /srv present, it collects
    // /srv/wav/x and /srv/wav and stops at /srv; the reversal below puts /srv/wav first, since
    // mkdir needs the parent.
    for (std::string d = dir; !d.empty();) {
        while (d.size() > 1 && d.back() == '/')
            d.pop_back();
        struct stat st {};
        if (::stat(d.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                error = d + ": " + std::strerror(ENOTDIR);
                return false;
            }
            break;
        }
        missing.push_back(d);
        size_t slash = d.find_last_of('/');
        if (slash == std::string::npos)
            break;
        d.erase(slash + 1);
        if (d == "/")
            break;
    }
    std::reverse(missing.begin(), missing.end());
    for (const std::string& d : missing) {
        // EEXIST counts as success, because another thread or process may have made the directory
        // since the stat.
        if (::mkdir(d.c_str(), 0777) != 0 && errno != EEXIST) {
            error = d + ": " + std::strerror(errno);
            return false;
        }
        // Recorded one by one, so after a failure halfway RemoveEmpty still knows the directories
        // made before it.
        Made.push_back(d);
    }
    return true;
}

// Goes backwards through Made, so a child is removed before its parent, which could not be empty
// otherwise.
void TOutputDirectories::RemoveEmpty()
{
    // rmdir removes only empty directories.
    for (auto it = Made.rbegin(); it != Made.rend(); ++it)
        ::rmdir(it->c_str());
    Made.clear();
}

// An empty result means no objection, also when nothing exists at the name. lstat looks at a link
// itself, and a link is accepted because rename replaces the link, not its target.
std::string OutputRefusal(const std::string& output)
{
    struct stat st {};
    if (::lstat(output.c_str(), &st) != 0)
        return {};
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
        return {};
    return S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file";
}

// For "out/a.flac", run 3 and process 1234 the name is "out/.a.flac.part1234-3.flac", and the next
// attempt ends in "-3-1.flac". The same directory keeps the later rename within one file system,
// and the extension is repeated because the output format is chosen by it.
std::string TemporaryOutputName(const std::string& destination, size_t run)
{
    std::string dir = ExtractFilePath(destination);
    std::string name = ExtractFileName(destination);
    std::string ext = ExtractFileExt(name);
    for (unsigned attempt = 0;; ++attempt) {
        // Built in place: GCC 12 warns falsely (-Wrestrict) of the chain of
        // concatenations in a release build.
        std::string candidate = dir;
        candidate += '.';
        candidate += name;
        candidate += ".part";
        candidate += std::to_string(::getpid());
        candidate += '-';
        candidate += std::to_string(run);
        if (attempt != 0) {
            candidate += '-';
            candidate += std::to_string(attempt);
        }
        candidate += ext;
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT)
            return candidate;
    }
}

// rename replaces an existing destination in one step, so a reader sees either the old file or the
// new one. On failure the written file stays where it was, for the caller to deal with.
bool MoveIntoPlace(const std::string& written, const std::string& destination, std::string& error)
{
    if (::rename(written.c_str(), destination.c_str()) == 0)
        return true;
    error = std::strerror(errno);
    return false;
}

void RemoveWrittenWave(const std::string& written)
{
    ::unlink(written.c_str());
}

void RemoveWrittenTrack(const TWrittenTrack& written, THeldFragments& held)
{
    ::unlink(written.Description.c_str());
    if (!written.Fragment.empty())
        held.Hold(written.Fragment);
}

// Empties the fragment and its .LVL companion but leaves both names in place, so the names stay
// taken until RemoveAll. A file that cannot be opened, such as a missing one or a link, is passed
// over.
void THeldFragments::Hold(const std::string& fragment)
{
    for (const std::string& path : {fragment, ChangeFileExt(fragment, ".LVL")}) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // The order matters: the file is cut to zero only once fstat has shown it to be a regular
        // one.
        const bool emptied = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) == 0;
        ::close(fd);
        if (emptied) {
            std::lock_guard<std::mutex> hold(Lock);
            // Device and inode are kept with the path so that RemoveAll can tell this very file
            // from a later one of the same name.
            Held.push_back({path, st.st_dev, st.st_ino});
        } else {
            ::unlink(path.c_str());
        }
    }
}

void THeldFragments::RemoveAll()
{
    std::lock_guard<std::mutex> hold(Lock);
    for (const THeld& h : Held) {
        struct stat st {};
        // A file is removed only if it is still the one that was held and still empty; one
        // replaced or written to in the meantime stays.
        if (::lstat(h.Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == h.Device &&
            st.st_ino == h.Inode && st.st_size == 0)
            ::unlink(h.Path.c_str());
    }
    Held.clear();
}

} // namespace nax
