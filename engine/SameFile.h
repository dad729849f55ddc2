// Whether two paths name one file, as the file system holding them sees
// it: a case-insensitive one (FAT, exFAT, a case-folding directory) takes
// "A.WAV" and "a.wav" for the same name.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace nax {

// Whether the directory's file system ignores letter case in names: a
// probe file made in it is looked up under its name in the other case.
// False when no probe can be made there.
bool DirectoryIgnoresCase(const std::string& directory);

// Compares paths whose links are resolved. Two names are the same file when
// they are equal, or when they differ only in letter case, stand in one
// directory and that directory's file system ignores case: both names
// existing, the file system shows it (one file or two); neither existing,
// the directory is asked once.
class TPathComparer {
public:
    using TCaseQuery = std::function<bool(const std::string& directory)>;
    explicit TPathComparer(TCaseQuery ignoresCase = DirectoryIgnoresCase);

    bool Same(const std::string& a, const std::string& b);

private:
    TCaseQuery IgnoresCase;
    std::map<std::string, bool> Known; // directory -> ignores case
};

} // namespace nax
