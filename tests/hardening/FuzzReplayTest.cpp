// Replays the inputs of the fuzz targets with the ordinary compiler: every
// saved fault input (tests/fuzz/regressions/<target>/, named after the fault
// it showed) and every seed (tests/fuzz/corpus/<target>/) goes through the
// same target body as in the fuzz programs, each with a fresh converter.
#include <filesystem>

#include <gtest/gtest.h>

#include "HardeningSupport.h"
// After HardeningSupport.h, which sets up FuzzTargets.h.
#include "../fuzz/ConvertTarget.h"

namespace fs = std::filesystem;

namespace {

using Target = void (*)(naxfuzz::Converter&, const uint8_t*, size_t);

struct Replay {
    // Name of the folder below the kind's root, which TargetNamed turns into the function to run.
    // Path is the file whose bytes go to it.
    std::string Target;
    std::string Path;
};

// Gives nullptr for an unknown name, so a folder with no entry here makes its replays fail at the
// ASSERT_NE in the test body instead of being passed over.
Target TargetNamed(const std::string& name)
{
    if (name == "trk_parser")
        return naxfuzz::TrackDescription;
    if (name == "track_decode")
        return naxfuzz::TrackFixedDescription;
    if (name == "track_any")
        return naxfuzz::TrackAnyDescription;
    if (name == "wave_read")
        return naxfuzz::WaveFile;
    if (name == "encode")
        return naxfuzz::EncodePcm;
    if (name == "convert")
        return naxfuzz::ConvertInput;
    return nullptr;
}

std::vector<Replay> Inputs(const std::string& kind)
{
    std::vector<Replay> r;
    fs::path root = fs::path(naxtest::SourceDir()) / "tests" / "fuzz" / kind;
    std::error_code ec;
    for (const auto& target : fs::directory_iterator(root, ec))
        if (target.is_directory())
            for (const auto& f : fs::directory_iterator(target.path()))
                if (f.is_regular_file())
                    r.push_back({target.path().filename().string(), f.path().string()});
    // Directory order is unspecified, so sorting by path keeps the order of the tests the same
    // from run to run.
    std::sort(r.begin(), r.end(), [](const Replay& a, const Replay& b) { return a.Path < b.Path; });
    return r;
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, and wants each name
// once: "a-b.bin" under convert becomes "convert_a_b_bin". Two files of one target must therefore
// differ in more than punctuation.
std::string NameOf(const ::testing::TestParamInfo<Replay>& info)
{
    std::string n = info.param.Target + "_" + fs::path(info.param.Path).filename().string();
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return n;
}

class FuzzReplay : public ::testing::TestWithParam<Replay> {};

TEST_P(FuzzReplay, HoldsEveryRule)
{
    const Replay& r = GetParam();
    Target target = TargetNamed(r.Target);
    ASSERT_NE(target, nullptr) << "no fuzz target " << r.Target;
    std::vector<uint8_t> bytes = naxtest::ReadFile(r.Path);
    naxfuzz::Converter converter;
    try {
        target(converter, bytes.data(), bytes.size());
    } catch (const naxfuzz::FuzzFault& e) {
        // A broken rule is reported with the fault's own text; another standard exception that
        // gets out of the target counts as a failure too.
        FAIL() << r.Path << ": " << e.what();
    } catch (const std::exception& e) {
        FAIL() << r.Path << ": an exception left the program's code: " << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Regressions, FuzzReplay, ::testing::ValuesIn(Inputs("regressions")), NameOf);
INSTANTIATE_TEST_SUITE_P(Seeds, FuzzReplay, ::testing::ValuesIn(Inputs("corpus")), NameOf);

TEST(FuzzReplayInputs, EveryTargetHasSeeds)
{
    // Keep this list in step with TargetNamed. Since Inputs hides a missing folder, this is the
    // check that notices when a target has nothing to replay.
    for (const char* t : {"trk_parser", "track_decode", "track_any", "wave_read", "encode", "convert"}) {
        bool found = false;
        for (const Replay& r : Inputs("corpus"))
            found = found || r.Target == t;
        EXPECT_TRUE(found) << "no seeds for " << t;
    }
}

} // namespace
