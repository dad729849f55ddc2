#include "engine/SameFile.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/FileNames.h"

namespace nax {

namespace {

namespace fs = std::filesystem;

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// One directory, also when named in two spellings of one file system.
bool SameDirectory(const fs::path& a, const fs::path& b)
{
    if (a == b)
        return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

} // namespace

bool DirectoryIgnoresCase(const std::string& directory)
{
    // A name of 64 random bits, so that two probes of one directory at
    // once, from two threads or processes, do not meet.
    std::random_device seed;
    const fs::path dir = directory.empty() ? fs::path(".") : fs::path(directory);
    const std::string name = ".case-probe-" + std::to_string(seed()) + "-" + std::to_string(seed()) + ".tmp";
    const fs::path probe = dir / name;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(probe, ec)))
        return false;
    {
        std::ofstream made(probe, std::ios::binary);
        if (!made)
            return false;
    }
    const bool folded = fs::equivalent(probe, dir / Upper(name), ec) && !ec;
    fs::remove(probe, ec);
    return folded;
}

TPathComparer::TPathComparer(TCaseQuery ignoresCase) : IgnoresCase(std::move(ignoresCase)) {}

bool TPathComparer::Same(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    const fs::path pa(a), pb(b);
    if (!SameTextIgnoringCase(pa.filename().string(), pb.filename().string()) ||
        !SameDirectory(pa.parent_path(), pb.parent_path()))
        return false;
    std::error_code ea, eb;
    const bool hasA = fs::exists(fs::symlink_status(pa, ea));
    const bool hasB = fs::exists(fs::symlink_status(pb, eb));
    if (hasA && hasB)
        return fs::equivalent(pa, pb, ea) && !ea;
    // Where case is ignored, a name that exists is found in any case.
    if (hasA || hasB)
        return false;
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(pa.parent_path(), ec);
    const std::string dir = ec ? pa.parent_path().string() : canonical.string();
    auto known = Known.find(dir);
    if (known == Known.end())
        known = Known.emplace(dir, IgnoresCase ? IgnoresCase(dir) : false).first;
    return known->second;
}

} // namespace nax
