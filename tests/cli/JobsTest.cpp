// naxconv -j: the same outputs, byte for byte, and the same result lines
// at every number of threads.
#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "TrackText.h"

namespace fs = std::filesystem;
using naxtest::Naxconv;
using naxtest::Quote;

namespace {

class JobsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = naxtest::MakeTempDir("jobs");
        for (const char* f : {"AF000001.MPP", "AF000001.LVL", "CHIME.TRK", "TONES.WAV"})
            fs::copy_file(naxtest::SourceDir() + "data/sample/" + f, Dir + f);
        // One track of several entries: pieces of the chime with silence between.
        naxtest::WriteText(Dir + "PIECES.TRK",
                           naxtest::TrackText({{"AF000001", "100", "17"}, {"", "300", "0"}, {"AF000001", "226", "3"},
                                               {"AF000001", "90", "0"}, {"", "7", "0"}}));
    }
    std::string Dir;
};

TEST_F(JobsTest, DecodesAndEncodesTheSameAtEveryCount)
{
    struct Output {
        std::string Name;
        std::vector<uint8_t> Bytes;
    };
    std::vector<Output> first;
    for (const char* jobs : {"1", "2", "7", ""}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const std::string j = *jobs ? std::string("-j ") + jobs + " " : std::string();
        const std::string out = naxtest::MakeTempDir("jobs-out");
        auto r = Naxconv("-q " + j + "-o " + Quote(out + "P.WAV") + " PIECES.TRK", Dir);
        ASSERT_EQ(r.Code, 0) << r.Err;
        r = Naxconv("-q --mono --bits 8 " + j + "-o " + Quote(out + "C.WAV") + " CHIME.TRK", Dir);
        ASSERT_EQ(r.Code, 0) << r.Err;
        for (const char* mode : {"", "--adaptive "}) {
            r = Naxconv("-q " + std::string(mode) + j + "-o " + Quote(out + (*mode ? "-" : "") + "T.TRK") + " TONES.WAV", Dir);
            ASSERT_EQ(r.Code, 0) << r.Err;
            fs::rename(out + "AF000001.MPP", out + (*mode ? "-" : "") + "T.MPP");
            fs::rename(out + "AF000001.LVL", out + (*mode ? "-" : "") + "T.LVL");
        }
        std::vector<Output> now;
        for (const char* f : {"P.WAV", "C.WAV", "T.MPP", "T.LVL", "-T.MPP", "-T.LVL"})
            now.push_back({f, naxtest::ReadFile(out + f)});
        if (first.empty()) {
            first = now;
            continue;
        }
        for (size_t i = 0; i < now.size(); ++i)
            EXPECT_TRUE(now[i].Bytes == first[i].Bytes) << now[i].Name << " differs";
    }
}

} // namespace
