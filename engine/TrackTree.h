// The tracks below a folder: the files ending in ".TRK" (any letter case),
// in name order, optionally with those of every folder below it.
#pragma once

#include <string>
#include <vector>

namespace nax {

// Paths of the tracks in dir (written as given, joined with '/'), sorted by
// name; with recursive also those of its subfolders, each folder's tracks
// before its subfolders'. Links to folders are not followed, so a loop of
// links never repeats. A folder that cannot be listed yields nothing.
std::vector<std::string> FindTracks(const std::string& dir, bool recursive);

// True when the path names a folder.
bool IsDirectory(const std::string& path);

} // namespace nax
