// The frames our encoder writes are standard Layer I frames: ffmpeg and
// mpg123 decode them (fragment tag dropped, each frame cut to the 416 bytes
// its header gives) to the samples our own decoder makes, within 2 LSB. The
// inputs are WAVE files made by sox in every accepted format.
#include <iostream>

#include <gtest/gtest.h>

#include "OracleSupport.h"
#include "TestSupport.h"
#include "platform/FileNames.h"

namespace {

constexpr int MaxDifference = 2;

// A frame covers 384 samples at 44.1 kHz and proportionally fewer at a lower input rate: 384 *
// 22050 / 44100 = 192. Half a second at 22050 Hz, 11025 samples, thus gives 57 frames, and the 81
// samples left over are not counted. An input shorter than one frame still gives one.
int ExpectedFrames(const oracle::TestSignal& s, size_t samplesPerChannel)
{
    size_t perFrame = static_cast<size_t>(oracle::SamplesPerFrame) * static_cast<size_t>(s.Rate) / 44100;
    size_t frames = samplesPerChannel / perFrame;
    return frames == 0 ? 1 : static_cast<int>(frames);
}

class EncodeOracle : public ::testing::TestWithParam<oracle::TestSignal> {};

TEST_P(EncodeOracle, OutsideDecodersReadOurFramesAsWeDo)
{
    NAX_REQUIRE_PROGRAM("sox");
    NAX_REQUIRE_PROGRAM("ffmpeg");
    NAX_REQUIRE_PROGRAM("mpg123");
    const oracle::TestSignal& s = GetParam();
    oracle::ScratchDir scratch(std::string("encode-oracle-") + s.Name);
    const std::string& dir = scratch.Path;
    std::string input = dir + "INPUT.WAV";
    ASSERT_TRUE(oracle::MakeSoxWave(input, s.Rate, s.Channels, s.Bits, s.Effects));
    oracle::Wave source = oracle::ReadWave(input);
    ASSERT_TRUE(source.Ok);

    // Each mode writes into its own directory, so the fragment and the decoded file of one can
    // never be taken for the other's.
    for (nax::TEncoderMode mode : {nax::emFixed, nax::emAdaptive}) {
        const char* modeName = mode == nax::emFixed ? "fixed" : "adaptive";
        SCOPED_TRACE(modeName);
        std::string sub = dir + modeName + "/";
        ASSERT_EQ(naxtest::Run("mkdir -p " + naxtest::Quote(sub)), 0);
        std::string track = sub + "CODED.TRK";
        ASSERT_TRUE(oracle::EncodeWithConverter(input, track, mode));
        std::vector<std::vector<uint8_t>> frames = oracle::FragmentFrames(oracle::FragmentOfTrack(track));
        int expected = ExpectedFrames(s, source.Samples.size() / static_cast<size_t>(s.Channels));
        ASSERT_EQ(static_cast<int>(frames.size()), expected);

        // Every frame is an unpadded 44.1 kHz stereo frame that fits its
        // 416 standard bytes; the 4 bytes beyond are zero.
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto& f = frames[i];
            ASSERT_TRUE(f[0] == 0xFF && f[1] == 0xFF && f[2] == 0xC0 && f[3] == 0x00) << "frame " << i;
            for (int b = oracle::StandardBytes; b < oracle::FrameBytes; ++b)
                ASSERT_EQ(f[static_cast<size_t>(b)], 0) << "frame " << i << " byte " << b;
            // Of the 416 * 8 = 3328 bits the header takes 32 and the allocation codes 2 * 32 * 4 =
            // 256; the 3040 left make 1520 for each channel.
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_LE(oracle::ChannelBits(f, ch), 1520) << "frame " << i << " channel " << ch;
            for (int sb = 0; sb < 32; ++sb) {
                ASSERT_NE(f[4 + static_cast<size_t>(sb)] >> 4, 15) << "frame " << i;
                ASSERT_NE(f[4 + static_cast<size_t>(sb)] & 15, 15) << "frame " << i;
            }
        }

        std::string stream = sub + "coded.mp1";
        naxtest::WriteFile(stream, oracle::StandardStream(frames));
        ASSERT_TRUE(oracle::DecodeWithConverter(track, sub + "DECODED.WAV"));
        oracle::Wave ours = oracle::ReadWave(sub + "DECODED.WAV");
        ASSERT_TRUE(ours.Ok);
        std::vector<int16_t> ffmpeg = oracle::DecodeWithFfmpeg(stream);
        std::vector<int16_t> mpg123 = oracle::DecodeWithMpg123(stream);
        // The frames are stereo even for a mono input, hence the factor 2. An outside decoder that
        // dropped a frame it could not read would come out short here.
        const size_t samples = frames.size() * oracle::SamplesPerFrame * 2;
        ASSERT_EQ(ours.Samples.size(), samples);
        ASSERT_EQ(ffmpeg.size(), samples);
        ASSERT_EQ(mpg123.size(), samples);

        oracle::Difference vsFfmpeg = oracle::Compare(ours.Samples, ffmpeg);
        oracle::Difference vsMpg123 = oracle::Compare(ours.Samples, mpg123);
        std::cout << "[ oracle ] " << s.Name << " " << s.Rate << " Hz " << s.Channels << " ch " << s.Bits << " bit, "
                  << modeName << ": ffmpeg " << vsFfmpeg.Differing << " differ, max " << vsFfmpeg.Max
                  << "; mpg123 " << vsMpg123.Differing << " differ, max " << vsMpg123.Max << " (of "
                  << vsFfmpeg.Samples << ")\n";
        EXPECT_LE(vsFfmpeg.Max, MaxDifference) << oracle::Describe(vsFfmpeg);
        EXPECT_LE(vsMpg123.Max, MaxDifference) << oracle::Describe(vsMpg123);
    }
}

// googletest takes only letters, digits and underscores in these names and wants them unique, so a
// signal's name must keep to that set; rate, channels and bits tell apart signals that share a
// name.
std::string SignalName(const ::testing::TestParamInfo<oracle::TestSignal>& info)
{
    const oracle::TestSignal& s = info.param;
    return std::string(s.Name) + "_" + std::to_string(s.Rate) + "_" + std::to_string(s.Channels) + "ch_" +
           std::to_string(s.Bits) + "bit";
}

INSTANTIATE_TEST_SUITE_P(SoxSignals, EncodeOracle, ::testing::ValuesIn(oracle::TestSignals()), SignalName);

#ifdef NAXCONV_PATH
// The command-line program writes the frames checked above: the same
// fragment as the converter, byte for byte, in both modes, and decodes
// them to the same WAVE data.
TEST(EncodeOracleProgram, NaxconvWritesAndReadsTheCheckedFrames)
{
    NAX_REQUIRE_PROGRAM("sox");
    oracle::ScratchDir scratch("naxconv-oracle");
    const std::string& dir = scratch.Path;
    std::string input = dir + "INPUT.WAV";
    ASSERT_TRUE(oracle::MakeSoxWave(input, 22050, 1, 16, "synth 0.5 pinknoise vol 0.4"));
    for (bool adaptive : {false, true}) {
        SCOPED_TRACE(adaptive ? "adaptive" : "fixed");
        std::string a = dir + (adaptive ? "a/" : "f/");
        std::string b = dir + (adaptive ? "a2/" : "f2/");
        ASSERT_EQ(naxtest::Run("mkdir -p " + naxtest::Quote(a) + " " + naxtest::Quote(b)), 0);
        ASSERT_TRUE(oracle::EncodeWithConverter(input, a + "CODED.TRK", adaptive ? nax::emAdaptive : nax::emFixed));
        naxtest::ProgramResult r = naxtest::Naxconv(std::string("-q -f ") + (adaptive ? "--adaptive " : "") + "-o " +
                                                        naxtest::Quote(b + "CODED.TRK") + " " + naxtest::Quote(input),
                                                    dir);
        ASSERT_EQ(r.Code, 0) << r.Out << r.Err;
        EXPECT_EQ(naxtest::ReadFile(oracle::FragmentOfTrack(b + "CODED.TRK")),
                  naxtest::ReadFile(oracle::FragmentOfTrack(a + "CODED.TRK")));
        r = naxtest::Naxconv("-q -f -o " + naxtest::Quote(b + "DECODED.WAV") + " " + naxtest::Quote(b + "CODED.TRK"), dir);
        ASSERT_EQ(r.Code, 0) << r.Out << r.Err;
        ASSERT_TRUE(oracle::DecodeWithConverter(a + "CODED.TRK", a + "DECODED.WAV"));
        // No 2 LSB allowance here: equal frames must decode to identical samples.
        EXPECT_EQ(oracle::ReadWave(b + "DECODED.WAV").Samples, oracle::ReadWave(a + "DECODED.WAV").Samples);
    }
}
#endif

} // namespace
