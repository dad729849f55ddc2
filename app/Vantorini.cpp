/*
 * Finds the companion application's settings file and reads its audio folder, for use on a system
 * that tells case apart. WindowsDirectory yields the folder to search, building on WinePrefix
 * unless the environment overrides it, and ReadAudioDirectory looks up the value there through
 * IniReadString. The value comes back as written in the file; turning a DOS path into a local one
 * is the separate step MapDosPath. Missing files, keys or drives are not errors: the caller gets
 * an empty string, its default or its own path back.
 */
#include "app/Vantorini.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/FileNames.h"

namespace nax {

namespace {

bool IsDirectory(const std::string& path)
{
    // stat follows symbolic links, so a link to a directory counts too, as the drive entries in a
    // Wine prefix are.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    // The cast is needed because isspace is undefined for negative char values, which bytes above
    // 127 can be.
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// The entry of dir whose name matches name without regard to case, or name
// itself when there is none.
std::string MatchEntry(const std::string& dir, const std::string& name)
{
    std::string found = name;
    if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (SameTextIgnoringCase(e->d_name, name)) {
                // Copied before closedir, which ends the life of the entry. If several names
                // differ only in case, the first one readdir delivers wins.
                found = e->d_name;
                break;
            }
        ::closedir(d);
    }
    return found;
}

// Each component of a path matched without regard to case where the exact
// name is missing (the companion application runs on a system that does
// not tell case apart).
std::string ResolvePathCase(const std::string& path)
{
    std::string result;
    size_t start = 0;
    if (!path.empty() && path[0] == '/') {
        result.push_back('/');
        start = 1;
    }
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty()) {
            struct stat st {};
            // result already holds the corrected parents with their slash, so each component is
            // looked up in the real directory. After a component without a match, the later ones
            // normally stay as given too.
            if (::stat((result + part).c_str(), &st) != 0)
                part = MatchEntry(result, part);
            result += part;
        }
        if (slash == std::string::npos)
            break;
        result += "/";
        start = slash + 1;
    }
    return result;
}

} // namespace

std::string WinePrefix()
{
    // A variable that is set but empty counts as not set. Stripping stops at one character so that
    // "/" remains the root.
    if (const char* p = std::getenv("WINEPREFIX"); p != nullptr && *p != '\0') {
        std::string s = p;
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        return s;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return std::string();
    return std::string(home) + "/.wine";
}

std::string WindowsDirectory()
{
    // The override is taken without checking that the directory exists, unlike the path derived
    // from the prefix.
    if (const char* w = std::getenv("NAX2WAV_WINDIR"); w != nullptr && *w != '\0') {
        std::string s = w;
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        return s;
    }
    std::string prefix = WinePrefix();
    if (prefix.empty())
        return std::string();
    std::string windows = prefix + "/drive_c/windows";
    return IsDirectory(windows) ? windows : std::string();
}

std::string IniReadString(const std::string& fileName, const std::string& section, const std::string& key,
                          const std::string& def)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return def;
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';')
            continue;
        if (t[0] == '[') {
            size_t close = t.find(']');
            // For "[Options]" the bracket is at index 8, so 7 characters are taken from index 1.
            // Without a closing bracket the rest of the line is the name.
            std::string name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            if (inSection)
                return def; // the first section of that name only
            inSection = SameTextIgnoringCase(name, section);
            continue;
        }
        if (!inSection)
            continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos)
            continue;
        if (!SameTextIgnoringCase(Trim(t.substr(0, eq)), key))
            continue;
        // Only the first '=' splits the line, so the value may contain more of them.
        std::string value = Trim(t.substr(eq + 1));
        // Quotes go after trimming, so blanks inside them are kept. The length test stops a lone
        // quote from being taken as a pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return def;
}

std::string MapDosPath(const std::string& path, const std::string& winePrefix)
{
    if (winePrefix.empty() || path.size() < 2 || !std::isalpha(static_cast<unsigned char>(path[0])) ||
        path[1] != ':')
        return path;
    // "D:AUDIO" is relative to the drive's current directory, which is unknown here, so it is
    // returned unchanged.
    if (path.size() > 2 && path[2] != '\\' && path[2] != '/')
        return path;
    // Drive links have lower-case names: "D:\AUDIO" becomes dosdevices/d:/AUDIO under the prefix,
    // and then its case is resolved.
    std::string drive = winePrefix + "/dosdevices/" +
                        static_cast<char>(std::tolower(static_cast<unsigned char>(path[0]))) + ":";
    if (!IsDirectory(drive))
        return path;
    std::string rest = path.substr(2);
    for (char& c : rest)
        if (c == '\\')
            c = '/';
    while (!rest.empty() && rest[0] == '/')
        rest.erase(0, 1);
    std::string mapped = drive + "/" + rest;
    return ResolvePathCase(mapped);
}

std::string VantorIniName(const std::string& dir)
{
    return (!dir.empty() && dir.back() == '/') ? dir + "VANTOR.INI" : dir + "/VANTOR.INI";
}

std::string ReadAudioDirectory(const std::string& dir)
{
    const std::string ini = ResolveFileNameCase(VantorIniName(dir));
    if (!FileExists(ini))
        return std::string();
    return IniReadString(ini, "Options", "AudioDirectory", std::string());
}

} // namespace nax
