/*
 * Splits, rebuilds and looks up POSIX paths. The splitting functions work on the text alone and
 * share one rule: the last '/' ends the directory, and a dot counts as an extension only after it.
 * The lookups ask the file system anew on each call, and ResolveFileNameCase joins both halves to
 * search a directory. Nothing here throws an error of its own; a failed system call yields a
 * fallback value.
 */
#include "platform/FileNames.h"

#include <climits>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include <cctype>

namespace nax {

std::string ChangeFileExt(const std::string& fileName, const std::string& ext)
{
    size_t slash = fileName.find_last_of('/');
    size_t dot = fileName.find_last_of('.');
    // A dot inside a directory name is no extension: in "/a.b/c" the dot is at 2 and the slash at
    // 4, so ".x" is appended, giving "/a.b/c.x".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return fileName.substr(0, dot) + ext;
    return fileName + ext;
}

std::string ExtractFileExt(const std::string& fileName)
{
    size_t slash = fileName.find_last_of('/');
    size_t dot = fileName.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return fileName.substr(dot);
    return {};
}

std::string ExtractFileName(const std::string& fileName)
{
    size_t slash = fileName.find_last_of('/');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

std::string ExtractFilePath(const std::string& fileName)
{
    size_t slash = fileName.find_last_of('/');
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

// Works on the text only, so links are not resolved. From /home/u, "../x/./y" becomes
// "/home/u/../x/./y" and folds to "/home/x/y".
std::string ExpandFileName(const std::string& fileName)
{
    std::string path = fileName;
    if (path.empty() || path[0] != '/') {
        std::vector<char> cwd(PATH_MAX + 1);
        if (::getcwd(cwd.data(), cwd.size()) == nullptr)
            return fileName;
        std::string base = cwd.data();
        if (base.empty() || base.back() != '/')
            base += '/';
        path = base + path;
    }
    // Fold "." and ".." components and doubled separators.
    std::vector<std::string> parts;
    size_t i = 1;
    // The bound includes size() so that a trailing '/' yields one last empty part, which is
    // dropped.
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            // At the root, ".." has nothing to remove and stays at the root.
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string result;
    for (const auto& p : parts)
        result += "/" + p;
    if (result.empty() || (!path.empty() && path.back() == '/'))
        result += "/";
    return result;
}

bool FileExists(const std::string& fileName)
{
    struct stat st {};
    return ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool OutputFileExists(const std::string& fileName)
{
    struct stat st {};
    // stat follows a link and fails when its target is gone; lstat looks at the link itself.
    return FileExists(fileName) || (::lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
}

int64_t DiskFree(const std::string& path)
{
    struct statvfs vfs {};
    if (::statvfs(path.empty() ? "." : path.c_str(), &vfs) != 0)
        return -1;
    // f_bavail counts units of f_frsize bytes: 1000 units of 4096 give 4096000. Both are widened
    // first so the product is 64-bit.
    return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

std::string ProgramDirectory()
{
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return "./";
    // readlink writes no terminating zero, so the length it returns bounds the string.
    return ExtractFilePath(std::string(buf.data(), static_cast<size_t>(n)));
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    // tolower is undefined for negative char values, hence the casts.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string ResolveFileNameCase(const std::string& fileName)
{
    if (FileExists(fileName))
        return fileName;
    std::string dir = ExtractFilePath(fileName);
    std::string name = ExtractFileName(fileName);
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr)
        return fileName;
    std::string found;
    while (dirent* e = ::readdir(d)) {
        // FileExists passes over a directory whose name matches. dir is empty or ends in '/', so
        // plain joining gives a valid path.
        if (SameTextIgnoringCase(e->d_name, name) && FileExists(dir + e->d_name)) {
            found = dir + e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found.empty() ? fileName : found;
}

} // namespace nax
