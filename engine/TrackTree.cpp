/*
 * Lists track files by walking folders depth first. Collect gathers one folder's files and
 * subfolders, sorts both, appends the files to the list shared by the whole walk and then calls
 * itself for the subfolders. FindTracks starts it with an empty list.
 */
#include "engine/TrackTree.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/FileNames.h"

namespace nax {

namespace {

void Collect(const std::string& dir, bool recursive, std::vector<std::string>& out)
{
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    // An empty dir is listed as "." but adds no prefix, so its paths are bare names.
    const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = prefix + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            folders.push_back(path);
            continue;
        }
        // lstat reports the link itself, so a link is resolved here: one to a file stays, a broken
        // one or one to a folder is dropped.
        if (S_ISLNK(st.st_mode) && (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)))
            continue;
        if (name.size() > 4 && SameTextIgnoringCase(name.substr(name.size() - 4), ".TRK"))
            files.push_back(path);
    }
    ::closedir(d);
    // readdir promises no order. The sort compares bytes, so "B.TRK" comes before "a.trk".
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    out.insert(out.end(), files.begin(), files.end());
    if (recursive)
        for (const std::string& f : folders)
            Collect(f, true, out);
}

} // namespace

std::vector<std::string> FindTracks(const std::string& dir, bool recursive)
{
    std::vector<std::string> out;
    Collect(dir, recursive, out);
    return out;
}

bool IsDirectory(const std::string& path)
{
    // Unlike the walk, stat follows links, so a link to a folder counts as a folder.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace nax
