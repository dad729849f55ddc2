// WAVE files made by programs nobody here wrote are read with their format
// and samples, and every file written here is read back by sox and
// libsndfile with the same format and samples.
#include <gtest/gtest.h>

#include "WaveFixtures.h"
#include "platform/Exceptions.h"
#include "platform/FileStream.h"
#include "wave/RiffStream.h"
#include "wave/WaveMessages.h"

using namespace nax;
using namespace wavetest;
using naxtest::Quote;

namespace {

class RiffOracleTest : public ::testing::Test {
protected:
    std::string Dir = naxtest::MakeTempDir("rifforacle");
    naxtest::RecordingUserInterface UI;
};

struct Format {
    uint16_t Channels;
    uint32_t Rate;
    uint16_t Bits;
};

const Format AcceptedFormats[] = {
    {1, 44100, 8}, {2, 44100, 8}, {1, 44100, 16}, {2, 44100, 16}, {1, 22050, 8},  {2, 22050, 8},
    {1, 22050, 16}, {2, 22050, 16}, {1, 11025, 8}, {2, 11025, 8}, {1, 11025, 16}, {2, 11025, 16},
};

std::string Describe(const Format& f)
{
    return std::to_string(f.Channels) + "ch " + std::to_string(f.Rate) + "Hz " + std::to_string(f.Bits) + "bit";
}

uint32_t BytesPerFrame(const Format& f)
{
    uint32_t b = 1536;
    if (f.Rate == 22050)
        b /= 2;
    if (f.Rate == 11025)
        b /= 4;
    if (f.Bits == 8)
        b /= 2;
    if (f.Channels == 1)
        b /= 2;
    return b;
}

// Reads the whole data chunk through the stream, in the converter's
// per-frame pieces.
std::vector<uint8_t> ReadAll(TRiffStream& r)
{
    std::vector<uint8_t> got(r.DataSize());
    size_t at = 0;
    while (at < got.size()) {
        int32_t n = static_cast<int32_t>(std::min<size_t>(1536, got.size() - at));
        if (r.Read(got.data() + at, n) != n)
            break;
        at += static_cast<size_t>(n);
    }
    got.resize(at);
    return got;
}

TEST_F(RiffOracleTest, FilesWrittenBySoxAreReadWithTheirFormatAndSamples)
{
    NAX_REQUIRE_PROGRAM("sox");
    for (const Format& f : AcceptedFormats) {
        SCOPED_TRACE(Describe(f));
        const std::string path = Dir + "sox.wav";
        // A little over 5 frames of a tone with noise, so the samples differ.
        const std::string cmd = "sox -n -r " + std::to_string(f.Rate) + " -c " + std::to_string(f.Channels) + " -b " +
                                std::to_string(f.Bits) + " " + Quote(path) +
                                " synth 0.05 sine 441 synth 0.05 whitenoise amod 50 vol 0.5 2>/dev/null";
        ASSERT_EQ(naxtest::Run(cmd), 0) << cmd;
        const std::vector<uint8_t> raw = SoxRaw(path);
        TRiffStream r(path, fmOpenRead, UI);
        ASSERT_TRUE(r.IsOpen());
        EXPECT_EQ(r.Channels(), f.Channels);
        EXPECT_EQ(r.SampleRate(), static_cast<int32_t>(f.Rate));
        EXPECT_EQ(r.BitsPerSample(), f.Bits);
        EXPECT_EQ(r.DataSize(), raw.size());
        EXPECT_EQ(r.FrameCount(), static_cast<int32_t>(raw.size() / BytesPerFrame(f)));
        EXPECT_EQ(std::to_string(r.DataSize() / (f.Channels * f.Bits / 8)), Soxi("-s", path));
        EXPECT_EQ(ReadAll(r), raw);
        EXPECT_TRUE(UI.Messages.empty());
    }
}

TEST_F(RiffOracleTest, FormatsOutsideTheAcceptedOnesWrittenBySoxAreRefused)
{
    NAX_REQUIRE_PROGRAM("sox");
    struct Case {
        std::string Options;
        std::string Message;
    };
    const Case cases[] = {
        {"-r 48000 -c 2 -b 16", nax::WaveMessages::UnsupportedRate},
        {"-r 32000 -c 1 -b 8", nax::WaveMessages::UnsupportedRate},
        // sox writes these with an extended or extensible format record:
        // PCM of a layout the sample reader does not take, or no PCM.
        {"-r 44100 -c 2 -b 24", nax::WaveMessages::UnsupportedType},
        {"-r 44100 -c 3 -b 16", nax::WaveMessages::UnsupportedType},
        {"-r 44100 -c 2 -e u-law", nax::WaveMessages::UnknownFormat},
        {"-r 44100 -c 2 -b 32 -e floating-point", nax::WaveMessages::UnknownFormat},
    };
    for (const Case& c : cases) {
        const std::string path = Dir + "odd.wav";
        ASSERT_EQ(naxtest::Run("sox -n " + c.Options + " " + Quote(path) + " synth 0.01 sine 440 2>/dev/null"), 0);
        try {
            TRiffStream r(path, fmOpenRead, UI);
            ADD_FAILURE() << c.Options << " accepted";
        } catch (const ERiffException& e) {
            EXPECT_EQ(e.Message, c.Message) << c.Options;
        }
    }
}

TEST_F(RiffOracleTest, LayoutsOtherProgramsWriteForPlainPcmAreReadWithTheSameSamples)
{
    NAX_REQUIRE_PROGRAM("sox");
    NAX_REQUIRE_PROGRAM("ffmpeg");
    const std::string base = Dir + "base.wav";
    ASSERT_EQ(naxtest::Run("sox -R -n -r 44100 -c 2 -b 16 " + Quote(base) +
                           " synth 0.2 sine 441 synth 0.2 whitenoise amod 50 vol 0.5 2>/dev/null"),
              0);
    const std::vector<uint8_t> raw = SoxRaw(base);
    ASSERT_GT(raw.size(), 1536u * 20);
    const std::string ff = "ffmpeg -nostdin -v error -i " + Quote(base) + " -c:a pcm_s16le ";
    struct Case {
        const char* Name;
        std::string Command; // %o stands for the output file
        const char* Head;    // the first 4 bytes of the file
    };
    const Case cases[] = {
        {"rf64", ff + "-rf64 always -y %o", "RF64"},
        // Through a pipe nobody can seek back: sizes of 0xFFFFFFFF, or all
        // sizes in ds64 zero.
        {"ffpipe", ff + "-f wav - | cat >%o", "RIFF"},
        {"rf64pipe", ff + "-rf64 always -f wav - | cat >%o", "RF64"},
        // sox streaming a pipe of unknown length: sizes near 2 GiB.
        {"soxpipe", "sox " + Quote(base) + " -t raw - | sox -t raw -r 44100 -c 2 -b 16 -e signed - -t wav - "
                    "2>/dev/null | cat >%o", "RIFF"},
        // A channel layout other than plain stereo: the extensible record.
        {"extensible", ff + "-af 'channelmap=map=0|1:channel_layout=FL+FC' -y %o", "RIFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string out = Dir + c.Name + ".wav";
        std::string cmd = c.Command;
        cmd.replace(cmd.find("%o"), 2, Quote(out));
        ASSERT_EQ(naxtest::Run(cmd), 0) << cmd;
        const std::vector<uint8_t> bytes = naxtest::ReadFile(out);
        ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), c.Head);
        if (std::string(c.Name) == "extensible") {
            ASSERT_EQ(U16(bytes, 20), 0xFFFE);
        }
        TRiffStream r(out, fmOpenRead, UI);
        ASSERT_TRUE(r.IsOpen());
        EXPECT_EQ(r.Channels(), 2);
        EXPECT_EQ(r.SampleRate(), 44100);
        EXPECT_EQ(r.BitsPerSample(), 16);
        EXPECT_EQ(r.DataSize(), raw.size());
        EXPECT_EQ(r.FrameCount(), static_cast<int32_t>(raw.size() / 1536));
        EXPECT_EQ(ReadAll(r), raw);
    }
    EXPECT_TRUE(UI.Messages.empty());
}

TEST_F(RiffOracleTest, ChunksOtherProgramsAddAreSkippedOrEndTheWalk)
{
    NAX_REQUIRE_PROGRAM("sox");
    NAX_REQUIRE_PROGRAM("ffmpeg");
    NAX_REQUIRE_PROGRAM("sndfile-metadata-set");
    const std::string base = Dir + "base.wav";
    ASSERT_EQ(naxtest::Run("sox -n -r 22050 -c 2 -b 16 " + Quote(base) + " synth 0.1 sine 300 2>/dev/null"), 0);

    // libsndfile appends a LIST chunk behind the data: not looked at.
    const std::string after = Dir + "after.wav";
    ASSERT_EQ(naxtest::Run("cp " + Quote(base) + " " + Quote(after) + " && sndfile-metadata-set --str-comment hello " +
                           Quote(after) + " >/dev/null 2>&1"),
              0);
    std::vector<uint8_t> bytes = naxtest::ReadFile(after);
    ASSERT_NE(std::search(bytes.begin(), bytes.end(), std::begin("LIST"), std::end("LIST") - 1), bytes.end());
    {
        TRiffStream r(after, fmOpenRead, UI);
        ASSERT_TRUE(r.IsOpen());
        EXPECT_EQ(ReadAll(r), SoxRaw(base));
    }

    // ffmpeg puts a "JUNK" chunk before the format (room for a 64-bit
    // header) and gives 441 bytes of 8-bit mono their pad byte.
    const std::string junk = Dir + "junk.wav";
    ASSERT_EQ(naxtest::Run("ffmpeg -v error -f lavfi -i sine=f=440:d=0.01:sample_rate=44100 -fflags +bitexact "
                           "-rf64 auto -c:a pcm_u8 -y " +
                           Quote(junk)),
              0);
    bytes = naxtest::ReadFile(junk);
    ASSERT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "JUNK");
    {
        TRiffStream r(junk, fmOpenRead, UI);
        ASSERT_TRUE(r.IsOpen());
        EXPECT_EQ(r.Channels(), 1);
        EXPECT_EQ(r.BitsPerSample(), 8);
        EXPECT_EQ(r.DataSize(), 441u);
        EXPECT_EQ(ReadAll(r), SoxRaw(junk));
    }

    // ffmpeg's own tags go into a LIST chunk before the data: skipped, the
    // samples are read as they are.
    const std::string tagged = Dir + "tagged.wav";
    ASSERT_EQ(naxtest::Run("ffmpeg -v error -i " + Quote(base) + " -metadata comment=hello -c:a pcm_s16le -y " +
                           Quote(tagged)),
              0);
    {
        TRiffStream r(tagged, fmOpenRead, UI);
        EXPECT_TRUE(r.IsOpen());
        EXPECT_EQ(ReadAll(r), SoxRaw(tagged));
    }
    EXPECT_TRUE(UI.Messages.empty());
}

// sndfile-info's value of a "Name : value" line.
std::string SndfileField(const std::string& info, const std::string& name)
{
    auto at = info.find("\n" + name);
    if (at == std::string::npos)
        return "";
    at = info.find(':', at);
    auto end = info.find('\n', at);
    std::string v = info.substr(at + 1, end - at - 1);
    while (!v.empty() && v.front() == ' ')
        v.erase(v.begin());
    return v;
}

TEST_F(RiffOracleTest, EveryFileWrittenHereIsReadBySoxAndLibsndfileWithTheSameFormatAndSamples)
{
    NAX_REQUIRE_PROGRAM("sox");
    NAX_REQUIRE_PROGRAM("sndfile-info");
    unsigned seed = 10;
    for (const Format& f : AcceptedFormats) {
        const uint32_t block = f.Channels * f.Bits / 8;
        // An odd number of samples: 8-bit mono data gets its pad byte.
        for (uint32_t samples : {1001u, 40001u}) {
            SCOPED_TRACE(Describe(f) + " " + std::to_string(samples));
            const std::string path = Dir + "ours.wav";
            const std::vector<uint8_t> data = Pattern(samples * block, ++seed);
            {
                TRiffStream w(path, fmCreate, UI);
                w.SetSampleRate(f.Rate);
                w.SetChannels(f.Channels);
                w.SetBitsPerSample(f.Bits);
                w.SetAvgBytesPerSec(f.Rate * block);
                w.SetBlockAlign(static_cast<uint16_t>(block));
                for (size_t at = 0; at < data.size(); at += 1536)
                    w.Write(data.data() + at, static_cast<int32_t>(std::min<size_t>(1536, data.size() - at)));
            }
            EXPECT_EQ(Soxi("-t", path), "wav");
            EXPECT_EQ(Soxi("-c", path), std::to_string(f.Channels));
            EXPECT_EQ(Soxi("-r", path), std::to_string(f.Rate));
            EXPECT_EQ(Soxi("-b", path), std::to_string(f.Bits));
            EXPECT_EQ(Soxi("-s", path), std::to_string(samples));
            EXPECT_EQ(Soxi("-e", path), f.Bits == 8 ? "Unsigned Integer PCM" : "Signed Integer PCM");
            EXPECT_EQ(SoxRaw(path), data);

            std::string info;
            ASSERT_EQ(naxtest::Run("sndfile-info " + Quote(path) + " 2>&1", &info), 0);
            EXPECT_EQ(SndfileField(info, "Channels"), std::to_string(f.Channels));
            EXPECT_EQ(SndfileField(info, "Sample Rate"), std::to_string(f.Rate));
            EXPECT_EQ(SndfileField(info, "Frames"), std::to_string(samples));
            // libsndfile remarks on every odd data chunk, sox's own included,
            // though RIFF allows them with their pad byte; nothing else.
            const std::string oddRemark = "*** 'data' chunk should be an even number of bytes in length.\n";
            if (data.size() & 1) {
                auto at = info.find(oddRemark);
                ASSERT_NE(at, std::string::npos) << info;
                info.erase(at, oddRemark.size());
            }
            EXPECT_EQ(info.find("***"), std::string::npos) << info;
            EXPECT_EQ(info.find("rror"), std::string::npos) << info;
        }
    }
}

} // namespace
