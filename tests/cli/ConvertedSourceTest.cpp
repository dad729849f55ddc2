// Other sound files converted on the way in: the samples the encoder gets,
// against sox and ffmpeg doing the same conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "ConvertedSource.h"
#include "TestSupport.h"
#include "platform/Exceptions.h"
#include "platform/FileStream.h"
#include "wave/RiffStream.h"
#include "wave/WaveMessages.h"

using namespace nax;
using naxtest::Quote;

namespace {

// Runs sound files through TConvertedSource and compares the 16-bit samples that come out with
// what sox or ffmpeg make of the same file. In most tests sox synthesises the input in a temporary
// folder, the fixture opens it, ReadAll drains it, and then Clipped() and the lines collected in
// Said are checked. The clipping test writes its float file byte by byte instead. The last tests
// go one level up, to OpenEncodeInput, which picks a reader or refuses the file, and to the
// naxconv program itself.
class ConvertedSourceTest : public ::testing::Test {
protected:
    // Joined to file names as a plain prefix, so it has to end in a slash.
    std::string Dir = naxtest::MakeTempDir("converted");
    naxtest::RecordingUserInterface UI;
    // The lines the sources report, in order. GoogleTest builds a new fixture for each test, so it
    // starts empty, but it collects over all sources one test opens.
    std::vector<std::string> Said;

    // The callback captures this and appends to Said, so the source has to be gone before the
    // fixture is.
    std::unique_ptr<TConvertedSource> Open(const std::string& path)
    {
        return std::make_unique<TConvertedSource>(path, UI, [this](const std::string& s) { Said.push_back(s); });
    }
};

// Everything a source delivers, in the encoder's per-frame pieces.
std::vector<int16_t> ReadAll(TPCMSource& source)
{
    // In bytes, for 16-bit samples of all channels; halved below it counts int16_t values.
    const int32_t piece = WaveFrameBytes(source.SampleRate(), source.Channels(), 16);
    std::vector<int16_t> samples(source.DataSize() / 2);
    size_t at = 0;
    while (at < samples.size()) {
        // The last piece is cut to what is left, so a read does not run past the end of the
        // buffer.
        const auto want = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(piece) / 2, samples.size() - at));
        // Read counts in bytes. A short read ends the loop without moving at, so its samples are
        // dropped, and a source that delivers less than DataSize() promised shows up as a vector
        // that is too short.
        if (source.Read(samples.data() + at, want * 2) != want * 2)
            break;
        at += static_cast<size_t>(want);
    }
    samples.resize(at);
    return samples;
}

// 16-bit samples of a raw file another program wrote.
std::vector<int16_t> Raw16(const std::string& command)
{
    std::string out;
    // A failed command gives an empty vector, which the callers' checks for size or emptiness then
    // catch.
    if (naxtest::Run(command, &out) != 0)
        return {};
    // An odd last byte is dropped. The bytes are taken in the machine's own order, so the command
    // has to write them that way.
    std::vector<int16_t> s(out.size() / 2);
    std::memcpy(s.data(), out.data(), s.size() * 2);
    return s;
}

// Signal-to-noise ratio in dB, with the reference as the signal and the sample differences as the
// noise. A reference of constant 1000 that is off by 1 everywhere gives a power ratio of
// 1,000,000, which is 60 dB.
double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& test, size_t skip = 0)
{
    double signal = 0, noise = 0;
    for (size_t i = skip; i < std::min(reference.size(), test.size()) - skip; ++i) {
        const double d = static_cast<double>(test[i]) - reference[i];
        signal += static_cast<double>(reference[i]) * reference[i];
        noise += d * d;
    }
    // Equal samples would divide by zero; they get a fixed 200 dB, far above the 60 dB asked for
    // below.
    return noise == 0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

// Each variant stores the same 16-bit samples in a wider type or another container, so going back
// to 16 bits loses nothing. Dither applied here would show as a mismatch.
TEST_F(ConvertedSourceTest, SamplesThat16BitsHoldPassUnchangedInEveryContainerAndEncoding)
{
    NAX_REQUIRE_PROGRAM("sox");
    const std::string base = Dir + "base.wav";
    // With -R sox seeds its random numbers with a fixed value, so the noise is the same in each
    // run.
    ASSERT_EQ(naxtest::Run("sox -R -n -r 44100 -c 2 -b 16 " + Quote(base) +
                           " synth 0.5 sine 440 synth 0.5 pinknoise amod 30 vol 0.6 2>/dev/null"),
              0);
    // Read back from the file, so the reference is what base.wav holds after sox's own rounding to
    // 16 bits.
    const std::vector<int16_t> expected = Raw16("sox " + Quote(base) + " -t raw - 2>/dev/null");
    ASSERT_FALSE(expected.empty());
    struct Variant {
        const char* Options;
        const char* Extension;
    };
    const Variant variants[] = {
        {"-b 24", ".wav"},  {"-b 32", ".wav"},  {"-e floating-point -b 32", ".wav"}, {"-e floating-point -b 64", ".wav"},
        {"", ".flac"},      {"-b 24", ".flac"}, {"", ".aiff"},                       {"-b 24", ".aiff"},
        {"-t w64", ".w64"}, {"-t wavpcm -b 24", ".wav"},
    };
    int i = 0;
    for (const Variant& v : variants) {
        // Several variants share an extension; the number keeps their files apart.
        const std::string file = Dir + "v" + std::to_string(++i) + v.Extension;
        SCOPED_TRACE(std::string(v.Options) + " " + v.Extension);
        ASSERT_EQ(naxtest::Run("sox -R " + Quote(base) + " " + v.Options + " " + Quote(file) + " 2>/dev/null"), 0);
        auto source = Open(file);
        EXPECT_EQ(source->Channels(), 2);
        EXPECT_EQ(source->SampleRate(), 44100);
        EXPECT_EQ(source->BitsPerSample(), 16);
        // The size has to be right before anything is read, since ReadAll allocates by it.
        EXPECT_EQ(source->DataSize(), expected.size() * 2);
        EXPECT_TRUE(ReadAll(*source) == expected);
        EXPECT_EQ(source->Clipped(), 0);
    }
}

// A 24-bit sample falls between two 16-bit steps. The limit of 1.5 steps leaves room for half a
// step of rounding and one step of dither.
TEST_F(ConvertedSourceTest, MoreThan16BitsAreDitheredRepeatablyWithinOneAndAHalfSteps)
{
    NAX_REQUIRE_PROGRAM("sox");
    const std::string path = Dir + "deep.wav";
    ASSERT_EQ(naxtest::Run("sox -R -n -r 22050 -c 1 -b 24 " + Quote(path) + " synth 0.5 sine 1000 vol 0.3 2>/dev/null"),
              0);
    // The 24-bit values, exactly, as 32-bit words.
    std::string raw;
    ASSERT_EQ(naxtest::Run("sox " + Quote(path) + " -t raw -b 32 -e signed - 2>/dev/null", &raw), 0);
    // Four bytes make one word, and the file is mono, so deep[n] belongs to output sample n.
    std::vector<int32_t> deep(raw.size() / 4);
    std::memcpy(deep.data(), raw.data(), deep.size() * 4);

    auto a = Open(path);
    EXPECT_EQ(a->SampleRate(), 22050); // the encoder's own up-sampling stays
    EXPECT_EQ(a->Channels(), 1);
    const std::vector<int16_t> first = ReadAll(*a);
    ASSERT_EQ(first.size(), deep.size());
    size_t changed = 0;
    for (size_t n = 0; n < deep.size(); ++n) {
        // One 16-bit step is 65536 in a 32-bit word. The 24-bit value 384 is stored as 98304 and
        // comes to 1.5 steps.
        const double exact = deep[n] / 65536.0;
        ASSERT_LT(std::fabs(first[n] - exact), 1.5) << n;
        // Counts the samples that plain rounding would have made different. For 1.5 steps lround
        // gives 2, so an output of 1 counts as changed.
        changed += first[n] != std::lround(exact);
    }
    EXPECT_GT(changed, deep.size() / 10); // the dither is there
    EXPECT_TRUE(ReadAll(*Open(path)) == first); // and repeatable
    // One line per opened source, hence the same line twice.
    EXPECT_EQ(Said, (std::vector<std::string>{path + ": 22050 Hz 24-bit mono -> 22050 Hz 16-bit mono",
                                              path + ": 22050 Hz 24-bit mono -> 22050 Hz 16-bit mono"}));
}

TEST_F(ConvertedSourceTest, FloatBeyondFullScaleIsClippedAndCounted)
{
    // 32-bit float stereo: 1000 frames of a ramp from -1.5 to 1.5.
    std::vector<uint8_t> b;
    // Appends the low bytes of v, least significant first, as RIFF stores numbers: put(44100, 4)
    // gives 44 AC 00 00.
    auto put = [&b](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const int frames = 1000;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts what follows it: "WAVE" (4), the fmt chunk with its header (24), the
    // data header (8) and 8000 bytes of samples, 8036 together.
    put(4 + 24 + 8 + frames * 8, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The fmt fields in file order: chunk size 16, format 3 (IEEE float), 2 channels, rate, bytes
    // per second, 8 bytes per frame, 32 bits.
    put(16, 4), put(3, 2), put(2, 2), put(44100, 4), put(44100 * 8, 4), put(8, 2), put(32, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(frames * 8, 4);
    int beyond = 0;
    std::vector<float> values;
    for (int n = 0; n < frames * 2; ++n) {
        // The ramp runs over samples, not frames, so left and right hold neighbouring steps.
        // Dividing by 1999 makes the last sample exactly the upper end.
        const float v = -1.5f + 3.0f * static_cast<float>(n) / (frames * 2 - 1);
        values.push_back(v);
        // 334 samples at each end lie beyond full scale, 668 in all. The nearest ones inside are
        // about 41 steps of 16 bits short of it, so a little dither cannot push them over and
        // change the count.
        beyond += std::fabs(v) > 1.0f;
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        put(bits, 4);
    }
    const std::string path = Dir + "loud.wav";
    naxtest::WriteFile(path, b);
    {
        // The block destroys the source before Said is checked, so the clipping warning may come
        // as late as that.
        auto s = Open(path);
        const std::vector<int16_t> got = ReadAll(*s);
        ASSERT_EQ(got.size(), values.size());
        for (size_t n = 0; n < got.size(); ++n) {
            if (values[n] >= 1.0f)
                EXPECT_EQ(got[n], 32767);
            else if (values[n] <= -1.0f)
                EXPECT_EQ(got[n], -32768);
            else
                EXPECT_LT(std::fabs(got[n] - values[n] * 32768.0), 1.5);
        }
        EXPECT_EQ(s->Clipped(), beyond);
    }
    // The conversion line comes first, then the one warning for the whole file, not one for each
    // clipped sample.
    ASSERT_EQ(Said.size(), 2u);
    EXPECT_EQ(Said[1], "Warning: " + path + ": " + std::to_string(beyond) + " samples beyond full scale were clipped");
}

// With its own tone in each channel, a swapped or wrongly weighted channel changes the mix.
// Normalised weights keep even six channels near full level from clipping.
TEST_F(ConvertedSourceTest, SurroundIsMixedToStereoAsFfmpegsNormalisedMixDoes)
{
    NAX_REQUIRE_PROGRAM("sox");
    NAX_REQUIRE_PROGRAM("ffmpeg");
    // 5.1 at 44.1 kHz: a different tone in each channel, all at full level.
    const std::string path = Dir + "six.wav";
    ASSERT_EQ(naxtest::Run("sox -R -n -r 44100 -c 6 -b 16 " + Quote(path) +
                           " synth 0.3 sine 300 sine 500 sine 700 sine 60 sine 1100 sine 1300 vol 0.99 2>/dev/null"),
              0);
    const std::vector<int16_t> ffmpeg = Raw16("ffmpeg -nostdin -v error -i " + Quote(path) +
                                              " -ac 2 -f s16le -c:a pcm_s16le - 2>/dev/null");
    auto s = Open(path);
    EXPECT_EQ(s->Channels(), 2);
    const std::vector<int16_t> ours = ReadAll(*s);
    // Has to stop the test on a mismatch, because the loop indexes both vectors with one count. It
    // also catches a failed ffmpeg, whose vector is empty.
    ASSERT_EQ(ours.size(), ffmpeg.size());
    int worst = 0;
    for (size_t n = 0; n < ours.size(); ++n)
        worst = std::max(worst, std::abs(ours[n] - ffmpeg[n]));
    EXPECT_LE(worst, 2); // ffmpeg rounds, we dither
    EXPECT_EQ(s->Clipped(), 0);
    // Comparing the whole list also shows that no clipping warning followed.
    EXPECT_EQ(Said, (std::vector<std::string>{path + ": 44100 Hz 16-bit 6 ch -> 44100 Hz 16-bit stereo"}));
}

// Both sides add their own dither and use their own filter, so the samples cannot be equal; the
// test asks for a high signal-to-noise ratio instead.
TEST_F(ConvertedSourceTest, OtherRatesAreResampledTo44100AsSoxDoes)
{
    NAX_REQUIRE_PROGRAM("sox");
    struct Case {
        int Rate;
        int Channels;
    };
    // Rates above and below 44100, so both directions of resampling are covered.
    for (const Case& c : {Case{48000, 2}, Case{96000, 2}, Case{32000, 1}, Case{8000, 1}}) {
        SCOPED_TRACE(c.Rate);
        const std::string path = Dir + "r" + std::to_string(c.Rate) + ".wav";
        ASSERT_EQ(naxtest::Run("sox -R -n -r " + std::to_string(c.Rate) + " -c " + std::to_string(c.Channels) +
                               " -b 24 " + Quote(path) + " synth 1 sine 300 sine 1000 vol 0.5 2>/dev/null"),
                  0);
        const std::vector<int16_t> sox = Raw16("sox -R " + Quote(path) +
                                               " -t raw -b 16 -e signed - rate -v 44100 dither 2>/dev/null");
        auto s = Open(path);
        EXPECT_EQ(s->SampleRate(), 44100);
        // One second of input has to become 44100 frames: 176400 bytes in stereo, 88200 in mono.
        // The product comes before the division and needs the 64-bit cast, as 96000 * 44100 does
        // not fit a signed 32-bit int.
        EXPECT_EQ(s->DataSize(), static_cast<uint64_t>(c.Rate) * 44100 / c.Rate * c.Channels * 2);
        const std::vector<int16_t> ours = ReadAll(*s);
        EXPECT_EQ(ours.size(), s->DataSize() / 2 + 0 * sox.size());
        // Leaves out 2000 samples at each end, 1000 frames in stereo, where a resampling filter
        // reaches past the edge of the sound and the two programs may differ.
        const double snr = SnrDb(sox, ours, 2000);
        std::cout << "[ resample ] " << c.Rate << " Hz: " << snr << " dB against sox\n";
        EXPECT_GT(snr, 60.0);
    }
}

TEST_F(ConvertedSourceTest, WhatCannotBeReadOrConvertedIsRefusedWithItsReason)
{
    naxtest::WriteText(Dir + "NOTES.TXT", "no sound here");
    try {
        Open(Dir + "NOTES.TXT");
        ADD_FAILURE() << "accepted";
    } catch (const ERiffException& e) {
        // Only the start is compared: the file is named without its folder, and the reason in the
        // brackets is left open.
        EXPECT_EQ(e.Message.rfind("NOTES.TXT is no sound file this program reads (", 0), 0u) << e.Message;
    }
    // A RIFF file that neither reads keeps the WAVE reader's message; a
    // missing file gives the platform's open error.
    std::vector<uint8_t> odd = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                0x34, 0x12, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a',
                                0, 0, 0, 0};
    // Only the format tag, 0x1234, is out of the ordinary; the other fields describe 44100 Hz, 2
    // channels and 16 bits, with an empty data chunk.
    naxtest::WriteFile(Dir + "ODD.WAV", odd);
    auto say = [](const std::string&) {};
    // The inner catch checks the message and throws again, so that EXPECT_THROW still sees the
    // type.
    EXPECT_THROW(
        try { OpenEncodeInput(Dir + "ODD.WAV", UI, say); } catch (const ERiffException& e) {
            EXPECT_EQ(e.Message, nax::WaveMessages::UnknownFormat);
            throw;
        },
        ERiffException);
    EXPECT_THROW(OpenEncodeInput(Dir + "MISSING.FLAC", UI, say), EFOpenError);
    // A WAVE file the encoder takes is read as it stands.
    NAX_REQUIRE_PROGRAM("sox");
    ASSERT_EQ(naxtest::Run("sox -n -r 22050 -c 1 -b 8 " + Quote(Dir + "P.WAV") + " synth 0.1 sine 300"), 0);
    // The cast succeeds only if a TRiffStream was handed out. Its owner is a temporary, so the
    // pointer is good for the comparison with null and nothing more.
    EXPECT_NE(dynamic_cast<TRiffStream*>(OpenEncodeInput(Dir + "P.WAV", UI, say).get()), nullptr);
}

#ifdef NAXCONV_PATH
TEST_F(ConvertedSourceTest, NaxconvEncodesEverySoundFileOfAFolderAndTellsHowItConverts)
{
    NAX_REQUIRE_PROGRAM("sox");
    ASSERT_EQ(naxtest::Run("mkdir -p " + Quote(Dir + "in")), 0);
    // The extensions differ in letter case and length, so the folder scan has to ignore case and
    // know both .aif and .aiff.
    for (const char* f : {"a.flac", "b.AIFF", "c.w64", "d.aif", "e.Wav"})
        ASSERT_EQ(naxtest::Run("sox -n -r 48000 -c 2 -b 24 " + Quote(Dir + "in/" + f) + " synth 0.1 sine 300"), 0);
    // Has to be passed over in silence: the run still ends with 0 and makes no notes.TRK.
    naxtest::WriteText(Dir + "in/notes.txt", "not sound");
    naxtest::ProgramResult r = naxtest::Naxconv("--encode in --output-dir out", Dir);
    EXPECT_EQ(r.Code, 0) << r.Err;
    for (const char* t : {"a", "b", "c", "d", "e"}) {
        EXPECT_TRUE(std::filesystem::exists(Dir + "out/" + t + ".TRK")) << t << "\n" << r.Out << r.Err;
        EXPECT_NE(r.Err.find(std::string(t) + "."), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(Dir + "out/notes.TRK"));
    EXPECT_NE(r.Err.find("a.flac: 48000 Hz 24-bit stereo -> 44100 Hz 16-bit stereo"), std::string::npos) << r.Err;

    r = naxtest::Naxconv("--info in/a.flac", Dir);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find("type        FLAC"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("format      24-bit, stereo, 48000 Hz"), std::string::npos) << r.Out;
    // 0.1 s at 48000 Hz is 4800 samples per channel, 4410 after resampling. At 384 to a frame that
    // is 11.48, shown as 11 whole frames.
    EXPECT_NE(r.Out.find("NAX frames  11\n  duration    0:00.100\n  encodable   yes, converted: 48000 Hz 24-bit stereo -> 44100 Hz 16-bit stereo\n"),
              std::string::npos)
        << r.Out;
}
#endif

} // namespace
