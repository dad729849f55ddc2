// The same samples in every PCM layout other programs write give the same
// track as the plain 16-bit 44.1 kHz WAVE file, byte for byte: RF64, sizes
// left unknown by a pipe, the extensible record, a longer format record.
#include <gtest/gtest.h>

#include "OracleSupport.h"
#include "TestSupport.h"

namespace {

using naxtest::Quote;

struct Layout {
    const char* Name;
    std::string Command; // %i the plain input, %o the file to write
};

std::string Fill(std::string cmd, const std::string& in, const std::string& out)
{
    for (auto at = cmd.find("%i"); at != std::string::npos; at = cmd.find("%i"))
        cmd.replace(at, 2, Quote(in));
    for (auto at = cmd.find("%o"); at != std::string::npos; at = cmd.find("%o"))
        cmd.replace(at, 2, Quote(out));
    return cmd;
}

// The plain file with its format chunk grown to 18 bytes (an extension size
// of 0): no program at hand writes PCM that way.
void WriteWithLongFormat(const std::string& in, const std::string& out)
{
    std::vector<uint8_t> b = naxtest::ReadFile(in);
    ASSERT_EQ(std::string(b.begin() + 12, b.begin() + 16), "fmt ");
    ASSERT_EQ(b[16], 16);
    b[16] = 18;
    b.insert(b.begin() + 36, {0, 0});
    const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i)
        b[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(riff >> (8 * i));
    naxtest::WriteFile(out, b);
}

TEST(InputLayouts, EveryPcmLayoutOfTheSameSamplesEncodesToTheSameTrack)
{
    NAX_REQUIRE_PROGRAM("sox");
    NAX_REQUIRE_PROGRAM("ffmpeg");
    oracle::ScratchDir scratch("input-layouts");
    const std::string& dir = scratch.Path;
    const std::string plain = dir + "PLAIN.WAV";
    ASSERT_TRUE(oracle::MakeSoxWave(plain, 44100, 2, 16, "synth 1 sine 300 synth 1 pinknoise amod 20 vol 0.5"));
    ASSERT_TRUE(oracle::EncodeWithConverter(plain, dir + "PLAIN.TRK", nax::emFixed));
    const std::vector<uint8_t> expected = naxtest::ReadFile(oracle::FragmentOfTrack(dir + "PLAIN.TRK"));
    ASSERT_GT(expected.size(), 100u * 420);

    const std::string ff = "ffmpeg -nostdin -v error -i %i -c:a pcm_s16le ";
    const Layout layouts[] = {
        {"rf64", ff + "-rf64 always -y %o"},
        {"ffpipe", ff + "-f wav - | cat >%o"},
        {"rf64pipe", ff + "-rf64 always -f wav - | cat >%o"},
        {"soxpipe", "sox %i -t raw - | sox -t raw -r 44100 -c 2 -b 16 -e signed - -t wav - 2>/dev/null | cat >%o"},
        {"extensible", ff + "-af 'channelmap=map=0|1:channel_layout=FL+FC' -y %o"},
        {"fmt18", ""},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.Name);
        const std::string sub = dir + l.Name + "/";
        ASSERT_EQ(naxtest::Run("mkdir -p " + Quote(sub)), 0);
        const std::string input = sub + "IN.WAV";
        if (l.Command.empty())
            WriteWithLongFormat(plain, input);
        else
            ASSERT_EQ(naxtest::Run(Fill(l.Command, plain, input)), 0);
        ASSERT_TRUE(oracle::EncodeWithConverter(input, sub + "CODED.TRK", nax::emFixed));
        EXPECT_TRUE(naxtest::ReadFile(oracle::FragmentOfTrack(sub + "CODED.TRK")) == expected);
    }
}

} // namespace
