// File-name helpers on POSIX paths. Directories are written with their
// trailing '/'.
#pragma once

#include <cstdint>
#include <string>

namespace nax {

// Replaces the extension (from the last '.' after the last '/') or appends it.
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);
// The extension with its dot, or empty.
std::string ExtractFileExt(const std::string& fileName);
// The name part, without the directory.
std::string ExtractFileName(const std::string& fileName);
// The directory part with its trailing '/', or empty.
std::string ExtractFilePath(const std::string& fileName);
// The absolute form of the name (relative to the current directory); the
// file need not exist.
std::string ExpandFileName(const std::string& fileName);
// True when an ordinary file (not a directory) of that name exists.
bool FileExists(const std::string& fileName);
// True when an ordinary file or a link of that name exists; a link counts
// also when what it points at does not exist. An output of such a name is
// only replaced after the overwrite question.
bool OutputFileExists(const std::string& fileName);
// Free bytes available to the user on the file system holding the path;
// -1 when the path does not exist.
int64_t DiskFree(const std::string& path);
// The directory, with its trailing '/', of the running program's file.
std::string ProgramDirectory();
// Case-insensitive comparison of two ASCII names.
bool SameTextIgnoringCase(const std::string& a, const std::string& b);
// The name as built when it exists; otherwise the one entry of its directory
// whose name matches it without regard to case (archives copied from DOS
// media hold lower-case names); otherwise the name as built.
std::string ResolveFileNameCase(const std::string& fileName);

} // namespace nax
