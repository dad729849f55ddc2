// WritePCM and ReadPCM on real WAVE files, written and read back by sox.
#include <gtest/gtest.h>

#include "FilterFixtures.h"
#include "LittleEndian.h"
#include "platform/Exceptions.h"
#include "platform/FileStream.h"
#include "wave/RiffStream.h"
#include "ZelkFilterTestPeer.h"

using FilterPeer = nax::TZelkFilterTestPeer;

using filtertest::LoadedFilter;
using naxtest::Quote;

namespace {

// Fills in the format fields of the wave and derives the two dependent ones, so that the header
// agrees with itself: 2 channels at 16 bits and 44100 give a block align of 4 and 176400 bytes per
// second.
void SetFormat(nax::TRiffStream& wave, uint16_t channels, uint32_t rate, uint16_t bits)
{
    const uint16_t align = static_cast<uint16_t>(channels * (bits / 8));
    wave.SetChannels(channels);
    wave.SetSampleRate(rate);
    wave.SetBitsPerSample(bits);
    wave.SetBlockAlign(align);
    wave.SetAvgBytesPerSec(rate * align);
}

// The data chunk of a WAVE file as sox reads it, in the file's own encoding.
std::vector<uint8_t> SoxData(const std::string& wav)
{
    const std::string raw = wav + ".raw";
    // This is EXPECT and not ASSERT because a fatal assertion returns without a value and does not
    // compile in a function that returns one.
    EXPECT_EQ(naxtest::Run("sox " + Quote(wav) + " -t raw " + Quote(raw)), 0);
    return naxtest::ReadFile(raw);
}

// Asks soxi for the single header field that the option names and strips the line end, so the
// result can be compared with a plain number. The exit code is not looked at; a failed run shows
// as a mismatch in the caller.
std::string SoxInfo(const std::string& wav, const std::string& option)
{
    std::string out;
    naxtest::Run("soxi " + option + " " + Quote(wav), &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// A WAVE file made by sox from raw sample bytes.
std::string SoxWave(const std::string& dir, const std::string& name, const std::vector<uint8_t>& raw, int rate,
                    int channels, int bits)
{
    naxtest::WriteFile(dir + name + ".raw", raw);
    const std::string wav = dir + name + ".wav";
    // Raw data has no header, so sox must be told how to read it. WAVE stores 8-bit samples
    // unsigned and 16-bit samples signed, and the raw bytes passed in have to follow that.
    const std::string encoding = bits == 8 ? "unsigned-integer" : "signed-integer";
    EXPECT_EQ(naxtest::Run("sox -t raw -r " + std::to_string(rate) + " -e " + encoding + " -b " + std::to_string(bits) +
                           " -c " + std::to_string(channels) + " " + Quote(dir + name + ".raw") + " " + Quote(wav)),
              0);
    return wav;
}

} // namespace

TEST(WritePCM, EachFormatAsSoxReadsIt)
{
    NAX_REQUIRE_PROGRAM("sox");
    const std::string dir = naxtest::MakeTempDir("writepcm");
    struct Format {
        uint16_t channels;
        uint16_t bits;
        uint32_t rate;
        size_t frameBytes;
    };
    // 48000: a track of that rate writes its frames as at 44100; only the
    // header carries the other rate.
    for (Format fm : {Format{2, 16, 44100, 1536}, Format{1, 16, 44100, 768}, Format{2, 8, 44100, 768},
                      Format{1, 8, 44100, 384}, Format{2, 16, 48000, 1536}}) {
        SCOPED_TRACE(testing::Message() << fm.channels << "ch " << fm.bits << "bit " << fm.rate);
        LoadedFilter lf;
        nax::TZelkFilter& f = lf.filter;
        const std::string wav = dir + "out" + std::to_string(fm.channels) + "-" + std::to_string(fm.bits) + "-" +
                                std::to_string(fm.rate) + ".wav";
        std::vector<int32_t> written;
        {
            // The stream lives in its own block so that it is destroyed, and the file finished,
            // before sox opens it.
            nax::TRiffStream wave(wav, nax::fmCreate, lf.ui);
            SetFormat(wave, fm.channels, fm.rate, fm.bits);
            for (int frame = 0; frame < 2; ++frame) {
                // The pattern depends on the frame number, so a frame written twice or in the
                // wrong order does not match.
                for (int i = 0; i < 768; ++i)
                    FilterPeer::PCMSamples(f)[i] = ((i + 1) * (frame + 3) * 131) % 65536 - 32768;
                written.insert(written.end(), FilterPeer::PCMSamples(f), FilterPeer::PCMSamples(f) + 768);
                f.WritePCM(wave);
            }
        }
        EXPECT_EQ(SoxInfo(wav, "-r"), std::to_string(fm.rate));
        EXPECT_EQ(SoxInfo(wav, "-c"), std::to_string(fm.channels));
        std::vector<uint8_t> data = SoxData(wav);
        // The data chunk must hold exactly two frames, with nothing before, between or after them.
        ASSERT_EQ(data.size(), 2 * fm.frameBytes);
        const size_t samples = 2 * (fm.channels == 2 ? 768 : 384);
        for (size_t i = 0; i < samples; ++i) {
            // Repeats the conversion on the saved samples: in mono each pair is averaged toward
            // zero, and in 8 bits the value is shifted down and offset by 128.
            int32_t v = fm.channels == 2 ? written[i] : (written[2 * i] + written[2 * i + 1]) / 2;
            if (fm.bits == 16) {
                int16_t got = naxtest::S16(data, 2 * i);
                ASSERT_EQ(got, v) << i;
            } else {
                ASSERT_EQ(data[i], (v >> 8) + 128) << i;
            }
        }
    }
}

// Writes two frames of known samples, has sox wrap them in a WAVE file, and checks each value
// ReadPCM leaves in PCMSamples, including the zeros put in at the lower rates.
TEST(ReadPCM, SoxFilesAtEachRateAndFormat)
{
    NAX_REQUIRE_PROGRAM("sox");
    const std::string dir = naxtest::MakeTempDir("readpcm");
    struct Format {
        int rate, channels, bits, factor;
    };
    for (Format fm : {Format{44100, 2, 16, 1}, Format{22050, 2, 16, 2}, Format{11025, 2, 16, 4}, Format{44100, 1, 16, 1},
                      Format{22050, 1, 8, 2}, Format{11025, 2, 8, 4}, Format{44100, 1, 8, 1}}) {
        SCOPED_TRACE(testing::Message() << fm.rate << " " << fm.channels << "ch " << fm.bits << "bit");
        // Lower rates hold fewer samples per frame: 11025 stereo has 384 / 4 * 2 = 192.
        const int perFrame = 384 / fm.factor * fm.channels; // samples in one frame
        std::vector<int> samples(2 * static_cast<size_t>(perFrame));
        std::vector<uint8_t> raw;
        for (size_t i = 0; i < samples.size(); ++i) {
            if (fm.bits == 16) {
                // The multiplier scatters the values over the whole 16-bit range. The two pushes
                // that follow store the low byte first, as sox is given them.
                samples[i] = static_cast<int>((i * 2654435761u) % 65536) - 32768;
                raw.push_back(static_cast<uint8_t>(samples[i]));
                raw.push_back(static_cast<uint8_t>(samples[i] >> 8));
            } else {
                samples[i] = static_cast<int>((i * 37) % 256);
                raw.push_back(static_cast<uint8_t>(samples[i]));
            }
        }
        const std::string wav = SoxWave(dir, "in" + std::to_string(fm.rate) + "-" + std::to_string(fm.channels) + "-" +
                                                 std::to_string(fm.bits),
                                        raw, fm.rate, fm.channels, fm.bits);
        LoadedFilter lf;
        nax::TZelkFilter& f = lf.filter;
        nax::TRiffStream wave(wav, nax::fmOpenRead, lf.ui);
        ASSERT_EQ(wave.FrameCount(), 2);
        const int gain = 4 * fm.factor;
        for (int frame = 0; frame < 2; ++frame) {
            f.ReadPCM(wave);
            EXPECT_EQ(FilterPeer::Upsample2(f), fm.factor == 2);
            EXPECT_EQ(FilterPeer::Upsample4(f), fm.factor == 4);
            for (int n = 0; n < 384; ++n) {
                int32_t left = 0;
                int32_t right = 0;
                if (n % fm.factor == 0) {
                    // Index of the left sample behind output pair n. At 11025 stereo, frame 1 and
                    // pair 8 give 192 + 8 / 4 * 2 = 196.
                    const size_t in = static_cast<size_t>(frame * perFrame + n / fm.factor * fm.channels);
                    auto scaled = [&](size_t at) {
                        return fm.bits == 16 ? samples[at] * gain : (samples[at] - 128) * 256 * gain;
                    };
                    left = scaled(in);
                    // A mono file has no second sample to take, so the right channel repeats the
                    // left.
                    right = fm.channels == 2 ? scaled(in + 1) : left;
                }
                ASSERT_EQ(FilterPeer::PCMSamples(f)[2 * n], left) << "frame " << frame << " pair " << n;
                ASSERT_EQ(FilterPeer::PCMSamples(f)[2 * n + 1], right) << "frame " << frame << " pair " << n;
            }
        }
    }
}

TEST(ReadPCM, FileShorterThanAFrameIsPaddedWithSilence)
{
    NAX_REQUIRE_PROGRAM("sox");
    const std::string dir = naxtest::MakeTempDir("readpcm");
    // One filter serves both passes, so its staging buffers keep what the earlier reads left
    // there.
    LoadedFilter lf;
    nax::TZelkFilter& f = lf.filter;
    for (int bits : {16, 8}) {
        SCOPED_TRACE(bits);
        // A whole frame of loud samples first, as an earlier file of the
        // same converter would leave it in the staging buffer.
        std::vector<uint8_t> loud(static_cast<size_t>(768 * bits / 8), 0x70);
        std::string first = SoxWave(dir, "loud" + std::to_string(bits), loud, 44100, 2, bits);
        {
            // Only the staging buffer matters after this read; the stream itself is closed before
            // the short file is made.
            nax::TRiffStream wave(first, nax::fmOpenRead, lf.ui);
            f.ReadPCM(wave);
        }
        // Then a file of 10 sample pairs.
        std::vector<uint8_t> few(static_cast<size_t>(20 * bits / 8), bits == 16 ? 0x01 : 0x81);
        std::string second = SoxWave(dir, "few" + std::to_string(bits), few, 44100, 2, bits);
        nax::TRiffStream wave(second, nax::fmOpenRead, lf.ui);
        // Ten pairs are less than the 384 of a frame, so no whole frame is counted, yet ReadPCM
        // must still deliver them.
        EXPECT_EQ(wave.FrameCount(), 0);
        f.ReadPCM(wave);
        // Two 0x01 bytes form the word 0x0101 = 257, read as 1028. The byte 0x81 is 129, one step
        // above silence, read as 256 * 4 = 1024.
        const int32_t expected = bits == 16 ? 0x0101 * 4 : 256 * 4;
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(FilterPeer::PCMSamples(f)[i], expected) << i;
        for (int i = 20; i < 768; ++i)
            ASSERT_EQ(FilterPeer::PCMSamples(f)[i], 0) << i;
    }
}
