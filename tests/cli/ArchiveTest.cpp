// naxconv on archives, as a process: one table of cases, each with its
// fixture, its arguments, the exit code, a fragment of what it prints, the
// files there afterwards, and every other file left exactly as it was.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using naxtest::Quote;

struct Outcome {
    int Code = -1;
    std::string Out;
    std::string Err;
};

Outcome RunNaxconv(const std::string& args, const std::string& dir)
{
    Outcome r;
    std::string err = dir + "../stderr.txt";
    r.Code = naxtest::Run("cd " + Quote(dir) + " && " + Quote(NAXCONV_PATH) + " " + args + " </dev/null 2>" +
                              Quote(err),
                          &r.Out);
    std::vector<uint8_t> e = naxtest::ReadFile(err);
    r.Err.assign(e.begin(), e.end());
    return r;
}

// The directory part of a relative name, with its '/'.
std::string ExtractDir(const std::string& name)
{
    size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string TrackText(const std::string& stem, int frames)
{
    std::string n = std::to_string(frames);
    return "A-IO=5 Track{0 \"\"=5 Stack{1 3 [=8 Fragment{8 \"" + stem + "\"" + n + " 0 }]}c1 {0 0 []}44 0 \"\"" + n +
           " }";
}

// A track of silent frames in its own fragment; frame `broken` (from 1)
// has no sync word.
void SilentTrack(const std::string& dir, const std::string& name, int frames, const std::string& stem = "AF000001",
                 int broken = 0)
{
    fs::create_directories(dir + ExtractDir(name));
    std::vector<uint8_t> fragment = {0x2C, 0x00};
    for (int i = 1; i <= frames; ++i) {
        std::vector<uint8_t> frame(420, 0);
        if (i != broken) {
            frame[0] = 0xFF;
            frame[1] = 0xFF;
            frame[2] = 0xC0;
        }
        fragment.insert(fragment.end(), frame.begin(), frame.end());
    }
    naxtest::WriteFile(dir + ExtractDir(name) + stem + ".MPP", fragment);
    naxtest::WriteText(dir + name, TrackText(stem, frames));
}

// A canonical 44.1 kHz stereo 16-bit WAVE file of `frames` frames of a
// quiet ramp; declared may claim more data bytes than it holds.
void Wave(const std::string& path, int frames, uint32_t declared = 0, uint32_t rate = 44100, uint16_t bits = 16)
{
    fs::create_directories(fs::path(path).parent_path());
    uint32_t data = static_cast<uint32_t>(frames) * 1536;
    if (!declared)
        declared = data;
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto id = [&](const char* s) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(s[i]));
    };
    id("RIFF");
    u32(36 + declared);
    id("WAVE");
    id("fmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 2 * bits / 8);
    u16(static_cast<uint16_t>(2 * bits / 8));
    u16(bits);
    id("data");
    u32(declared);
    for (uint32_t i = 0; i < data / 2; ++i)
        u16(static_cast<uint16_t>((i % 200) * 40));
    naxtest::WriteFile(path, b);
}

std::map<std::string, std::vector<uint8_t>> Snapshot(const std::string& root)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink())
            files[rel + " -> " + fs::read_symlink(it->path()).string()] = {};
        else if (it->is_regular_file())
            files[rel] = naxtest::ReadFile(it->path().string());
    }
    return files;
}

struct Case {
    const char* Name;
    std::function<void(const std::string& dir)> Setup;
    std::string Args;
    int Code;
    std::string Says;                  // found in stdout or stderr
    std::vector<std::string> Exist;    // files there afterwards
    std::vector<std::string> Absent;   // files not there afterwards
    std::vector<std::string> Changed;  // files of the fixture that may change
};

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        // Folder trees.
        {"a directory converts its tracks, -r also those below, mirrored under --output-dir",
         [](const std::string& d) {
             SilentTrack(d, "arc/A.TRK", 3);
             SilentTrack(d, "arc/sub/b.trk", 2);
             Wave(d + "arc/W.WAV", 2);
         },
         "-r arc --output-dir out", 0, "arc/sub/b.trk -> out/sub/b.WAV: decoded 2 frames",
         {"out/A.WAV", "out/sub/b.WAV"}, {"out/W.TRK", "arc/A.WAV"}, {}},
        {"--encode makes a directory yield its WAVE files, the fragment beside the new track",
         [](const std::string& d) {
             SilentTrack(d, "arc/A.TRK", 3);
             Wave(d + "arc/x/W.WAV", 2);
         },
         "--encode -r arc --output-dir out", 0, "arc/x/W.WAV -> out/x/W.TRK: encoded 2 frames",
         {"out/x/W.TRK", "out/x/AF000001.MPP", "out/x/AF000001.LVL"}, {"out/A.WAV", "out/A.TRK"}, {}},
        {"a directory without tracks is an error that says how to search deeper",
         [](const std::string& d) { SilentTrack(d, "arc/sub/A.TRK", 3); },
         "arc", 1, "-r also searches their subdirectories", {}, {"arc/sub/A.WAV"}, {}},
    };
    return cases;
}

TEST(ArchiveTest, EachPointBehavesAsStated)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        std::string root = naxtest::MakeTempDir("archive");
        std::string dir = root + "w/";
        fs::create_directories(dir);
        c.Setup(dir);
        auto before = Snapshot(dir);
        Outcome r = RunNaxconv(c.Args, dir);
        EXPECT_EQ(r.Code, c.Code) << c.Args << "\nstdout:\n" << r.Out << "stderr:\n" << r.Err;
        EXPECT_NE((r.Out + r.Err).find(c.Says), std::string::npos)
            << c.Args << "\nwanted: " << c.Says << "\nstdout:\n" << r.Out << "stderr:\n" << r.Err;
        for (const std::string& f : c.Exist)
            EXPECT_TRUE(fs::exists(fs::symlink_status(dir + f))) << f << " missing after " << c.Args;
        for (const std::string& f : c.Absent)
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir + f))) << f << " present after " << c.Args;
        auto after = Snapshot(dir);
        for (const auto& [name, bytes] : before) {
            if (std::find(c.Changed.begin(), c.Changed.end(), name) != c.Changed.end())
                continue;
            auto it = after.find(name);
            EXPECT_TRUE(it != after.end() && it->second == bytes) << name << " changed or gone after " << c.Args;
        }
        // No temporary file is left anywhere.
        for (const auto& [name, bytes] : after)
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    }
}

} // namespace
