// The same samples in every PCM layout other programs write give the same
// track as the plain 16-bit 44.1 kHz WAVE file, byte for byte: RF64, sizes
// left unknown by a pipe, the extensible record, a longer format record.
#include <cmath>
#include <iostream>

#include <gtest/gtest.h>

#include "OracleSupport.h"
#include "TestSupport.h"

namespace {

using naxtest::Quote;

// Rewrites one plain WAVE file into other layouts and containers through shell commands, encodes
// each result and demands the very fragment the plain file gives. Fill turns a command template
// into the command to run; an empty template selects the file WriteWithLongFormat builds by hand.
// The reference fragment is read before the loop, so later runs cannot change it. The last test
// resamples its input, so it measures a signal-to-noise ratio between two decodes instead.
struct Layout {
    const char* Name;
    std::string Command; // %i the plain input, %o the file to write
};

// Paths go in already quoted, so a template leaves its placeholders bare, in either order. The
// search starts over after each replacement, so a path must not itself contain %i or %o.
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
    // A 16-byte record ends at 12 + 8 + 16 = 36, where the insertion below goes. A longer one
    // would be split there, so the helper stops before writing anything.
    ASSERT_EQ(b[16], 16);
    b[16] = 18;
    b.insert(b.begin() + 36, {0, 0});
    // The RIFF size leaves out the first 8 bytes of the file. It is taken after the insertion,
    // which made the file 2 bytes longer, and stored low byte first.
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
    // One second holds 114 whole frames, 114 * 420 = 47880 bytes, above the 42000 asked for. An
    // empty reference would let empty results pass.
    ASSERT_GT(expected.size(), 100u * 420);

    const std::string ff = "ffmpeg -nostdin -v error -i %i -c:a pcm_s16le ";
    // Behind a pipe the writer cannot seek back to fill in the sizes. In soxpipe the samples also
    // cross as raw data, so the second sox must be told their format. FL+FC is not plain stereo,
    // which makes ffmpeg write the extensible record, while the channel map keeps both channels in
    // place.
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

#ifdef NAXCONV_PATH
// naxconv converts what the encoder does not take on the way in: the same
// samples in any container and sample format still give the same track.
TEST(InputLayouts, NaxconvEncodesTheSameSamplesInEveryOtherFileToTheSameTrack)
{
    NAX_REQUIRE_PROGRAM("sox");
    NAX_REQUIRE_PROGRAM("ffmpeg");
    NAX_REQUIRE_PROGRAM("flac");
    oracle::ScratchDir scratch("input-converted");
    const std::string& dir = scratch.Path;
    const std::string plain = dir + "PLAIN.WAV";
    ASSERT_TRUE(oracle::MakeSoxWave(plain, 44100, 2, 16, "synth 1 sine 300 synth 1 pinknoise amod 20 vol 0.5"));
    ASSERT_EQ(naxtest::Naxconv("-q -f -o PLAIN.TRK PLAIN.WAV", dir).Code, 0);
    const std::vector<uint8_t> expected = naxtest::ReadFile(oracle::FragmentOfTrack(dir + "PLAIN.TRK"));

    const std::string ff = "ffmpeg -nostdin -v error -i %i ";
    // Each format here holds 16-bit samples exactly: wider integers add low zero bits, and a
    // 32-bit float has 24 bits of precision. Going back to 16 bits therefore loses nothing. The
    // last name gives no hint of the file's type.
    const Layout inputs[] = {
        {"in.flac", "flac -s -f -o %o %i"},
        {"in24.flac", "sox %i -b 24 %o"},
        {"in.aiff", "sox %i %o"},
        {"in24.aif", "sox %i -b 24 -t aiff %o"},
        {"in24.wav", "sox %i -b 24 %o"},
        {"in32.wav", "sox %i -b 32 %o"},
        {"float.wav", "sox %i -e floating-point -b 32 %o"},
        {"double.wav", "sox %i -e floating-point -b 64 %o"},
        {"in.w64", "sox %i -t w64 %o"},
        {"rf64-24.wav", ff + "-c:a pcm_s24le -rf64 always -y %o"},
        {"pipe-float.wav", ff + "-c:a pcm_f32le -f wav - | cat >%o"},
        {"name.without.extension", "sox %i -t flac %o"},
    };
    for (const Layout& l : inputs) {
        SCOPED_TRACE(l.Name);
        const std::string input = dir + l.Name;
        ASSERT_EQ(naxtest::Run(Fill(l.Command, plain, input)), 0);
        naxtest::ProgramResult r = naxtest::Naxconv("-f -o OUT.TRK " + Quote(l.Name), dir);
        ASSERT_EQ(r.Code, 0) << r.Err;
        EXPECT_NE(r.Err.find(std::string(l.Name) + ": 44100 Hz "), std::string::npos) << r.Err;
        EXPECT_TRUE(naxtest::ReadFile(oracle::FragmentOfTrack(dir + "OUT.TRK")) == expected);
        // AF* stands outside the quotes so that the shell expands it, and it takes the plain
        // track's fragment along. Encoding the plain file again lets every round start with the
        // same track files.
        naxtest::Run("rm -f " + Quote(dir) + "OUT.TRK " + Quote(dir) + "AF*");
        ASSERT_EQ(naxtest::Naxconv("-q -f -o PLAIN.TRK PLAIN.WAV", dir).Code, 0);
    }
}

// A 48 kHz 24-bit file encodes as well as the same signal converted by sox
// beforehand: the decodes of both tracks agree closely.
TEST(InputLayouts, A48kHz24BitEncodeMatchesOneOfTheSignalSoxConverted)
{
    NAX_REQUIRE_PROGRAM("sox");
    oracle::ScratchDir scratch("input-quality");
    const std::string& dir = scratch.Path;
    ASSERT_TRUE(oracle::MakeSoxWave(dir + "HI.WAV", 48000, 2, 24,
                                    "synth 5 sine 220 sine 3000 synth 5 pinknoise amod 5 vol 0.4"));
    ASSERT_EQ(naxtest::Run("sox -R " + Quote(dir + "HI.WAV") + " -r 44100 -b 16 " + Quote(dir + "SOX.WAV") +
                           " 2>/dev/null"),
              0);
    ASSERT_EQ(naxtest::Naxconv("-q -f -o OURS.TRK HI.WAV", dir).Code, 0);
    ASSERT_EQ(naxtest::Naxconv("-q -f -o OURS.WAV OURS.TRK", dir).Code, 0);
    ASSERT_EQ(naxtest::Naxconv("-q -f -o SOX.TRK SOX.WAV", dir).Code, 0);
    ASSERT_EQ(naxtest::Naxconv("-q -f -o SOXDEC.WAV SOX.TRK", dir).Code, 0);
    const oracle::Wave ours = oracle::ReadWave(dir + "OURS.WAV");
    const oracle::Wave sox = oracle::ReadWave(dir + "SOXDEC.WAV");
    ASSERT_TRUE(ours.Ok && sox.Ok);
    // Five seconds are about 220500 samples per channel, and 574 whole frames use 220416 of them.
    // The two converters may therefore differ by a few samples at the end and still give equal
    // lengths.
    ASSERT_EQ(ours.Samples.size(), sox.Samples.size());
    double signal = 0, noise = 0;
    for (size_t i = 0; i < ours.Samples.size(); ++i) {
        const double d = static_cast<double>(ours.Samples[i]) - sox.Samples[i];
        signal += static_cast<double>(sox.Samples[i]) * sox.Samples[i];
        noise += d * d;
    }
    // Above 40 dB the difference has less than 1/10000 of the reference's energy; a time offset
    // between the decodes would count as noise too. The floor of 1e-9 keeps the division valid
    // when both are identical and noise is 0.
    const double snr = 10.0 * std::log10(signal / std::max(noise, 1e-9));
    std::cout << "[ quality ] 48 kHz 24-bit converted on the way in vs by sox: SNR " << snr << " dB\n";
    EXPECT_GT(snr, 40.0);
}
#endif

} // namespace
