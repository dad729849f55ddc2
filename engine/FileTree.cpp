/*
 * Turns command arguments into a flat list of input files and later gives each one its output
 * path. ExpandInputs passes file names through and hands directories to Collect, which calls
 * itself for subdirectories and gathers relative paths. OutputPathUnder rebuilds the same tree
 * from those relative paths. A directory that cannot be listed adds a text to Errors, and the
 * expansion goes on.
 */
#include "engine/FileTree.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace nax {

namespace {

namespace fs = std::filesystem;

std::string UpperExtension(const std::string& fileName)
{
    size_t slash = fileName.find_last_of('/');
    size_t dot = fileName.find_last_of('.');
    // A dot before the last slash belongs to a directory: "v1.2/song" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = fileName.substr(dot);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return ext;
}

// Adds the matching files of dir (and, recursing, of its subdirectories) as
// paths relative to the directory argument.
void Collect(const fs::path& dir, const std::string& relativeDir, const TTreeOptions& options,
             const std::string& shownDir, std::vector<std::string>& found, std::vector<std::string>& errors)
{
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        errors.push_back(shownDir + ": " + ec.message());
        return;
    }
    std::vector<std::pair<std::string, bool>> entries; // name, is a directory to enter
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const std::string name = it->path().filename().string();
        // The entry itself, not what a link points at: links to directories
        // are never entered, so a tree with a loop ends.
        fs::file_status own = it->symlink_status(ec);
        // An entry whose status cannot be read is left out without an error text; the rest of the
        // directory still counts.
        if (ec) {
            ec.clear();
            continue;
        }
        if (fs::is_directory(own)) {
            entries.emplace_back(name, true);
            continue;
        }
        if (fs::is_symlink(own)) {
            // A broken link sets targetError, not ec, so it does not end the listing; it is no
            // directory and goes on to the name test.
            std::error_code targetError;
            if (fs::is_directory(it->status(targetError)))
                continue;
        }
        if (options.Encode ? IsWaveFileName(name) : IsTrackFileName(name))
            entries.emplace_back(name, false);
    }
    // A listing that fails midway yields nothing from this directory, since entries reach found
    // only below.
    if (ec) {
        errors.push_back(shownDir + ": " + ec.message());
        return;
    }
    for (const auto& [name, isDirectory] : entries) {
        std::string relative = relativeDir + name;
        if (!isDirectory)
            found.push_back(relative);
        else if (options.Recursive)
            Collect(dir / name, relative + "/", options, shownDir + "/" + name, found, errors);
    }
}

} // namespace

bool IsTrackFileName(const std::string& fileName)
{
    return UpperExtension(fileName) == ".TRK";
}

bool IsWaveFileName(const std::string& fileName)
{
    const std::string ext = UpperExtension(fileName);
    return ext == ".WAV" || ext == ".FLAC" || ext == ".AIF" || ext == ".AIFF" || ext == ".W64";
}

TTreeExpansion ExpandInputs(const std::vector<std::string>& arguments, const TTreeOptions& options)
{
    TTreeExpansion result;
    for (const std::string& argument : arguments) {
        std::error_code ec;
        if (argument.empty() || !fs::is_directory(argument, ec)) {
            size_t slash = argument.find_last_of('/');
            result.Files.push_back({argument, {}, slash == std::string::npos ? argument : argument.substr(slash + 1)});
            continue;
        }
        std::string base = argument.back() == '/' ? argument : argument + "/";
        // Without its trailing slash "music/" is reported as "music/old", not "music//old"; a lone
        // "/" stays.
        std::string shown = argument.back() == '/' && argument.size() > 1 ? argument.substr(0, argument.size() - 1)
                                                                            : argument;
        std::vector<std::string> found;
        Collect(fs::path(argument), {}, options, shown, found, result.Errors);
        // directory_iterator promises no order. Sorting each argument's own list keeps the
        // arguments in their given order.
        std::sort(found.begin(), found.end());
        for (const std::string& relative : found)
            result.Files.push_back({base + relative, base, relative});
    }
    return result;
}

std::string OutputPathUnder(const std::string& outputDir, const TTreeFile& file, const std::string& ext)
{
    // An empty outputDir stays empty; a slash added to it would make the path start at the root.
    std::string dir = outputDir.empty() || outputDir.back() == '/' ? outputDir : outputDir + "/";
    std::string relative = file.Relative;
    size_t slash = relative.find_last_of('/');
    size_t dot = relative.find_last_of('.');
    // With "out" and ".WAV", "old/a.trk" becomes "out/old/a.WAV", while "v1.2/song" loses nothing
    // and becomes "out/v1.2/song.WAV".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        relative.erase(dot);
    return dir + relative + ext;
}

} // namespace nax
