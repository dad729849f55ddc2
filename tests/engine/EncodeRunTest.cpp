// The encode run, and a round trip through both runs.
#include <cmath>
#include <filesystem>

#include "engine/EngineMessages.h"
#include "EngineFixtures.h"
#include "platform/Exceptions.h"
#include "track/MpegStream.h"
#include "wave/RiffStream.h"

using namespace nax;
using namespace enginetest;

namespace {

// Tests the encode run by writing sine waves as WAVE files, encoding them and counting the frames
// in the resulting track. Select sets the mode first, so that the wave name is opened as input and
// gives FrameMax, and clears the event records so that only the run is seen. The runs end
// normally, by a stop, by an exception or before they start. The last test decodes the encoded
// track on the same converter and compares signal power.
class EncodeRunTest : public ConvertorFixture {
protected:
    // FinishedAt is cleared as well, because one test encodes several files on the same converter.
    void Select(const std::string& wave, const std::string& track)
    {
        Conv.SetConvertorMode(cmEncoding);
        Conv.SetWaveName(wave);
        Conv.SetTrackName(track);
        States.clear();
        FinishedAt.clear();
    }

    // Frames in the fragment the track description names.
    int32_t TrackFrames(const std::string& track)
    {
        // Opens the finished track anew, so the count comes from the files on disk and not from
        // the converter's own numbers.
        TMPEGStream s(track, fmOpenRead, UI);
        return s.FrameCount();
    }

    // Writes a sine of whole frames plus extraBytes, which make an incomplete frame at the end.
    std::string Sine(const std::string& name, int frames, int extraBytes = 0, int channels = 2, int rate = 44100,
                     int bits = 16)
    {
        size_t perFrame = static_cast<size_t>(WaveFrameBytes(rate, channels, bits));
        return WriteWave(Dir + name, channels, rate, bits,
                         SineData(channels, rate, bits, perFrame * static_cast<size_t>(frames) +
                                                            static_cast<size_t>(extraBytes)));
    }
};

TEST_F(EncodeRunTest, WritesEveryWholeFrameAndBeepsOnce)
{
    // 3 * 1536 + 1000 = 5608 bytes; the last 1000 don't fill a frame and are not encoded.
    Select(Sine("TAKE.WAV", 3, 1000), Dir + "TAKE.TRK");
    ASSERT_EQ(Conv.FrameMax(), 3);
    Conv.Encode();
    EXPECT_EQ(States, (std::vector<TConverterState>{stEncoding, stStop, stStop, stStop}));
    EXPECT_EQ(Starts, 1);
    EXPECT_EQ(FinishedAt, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(Conv.Processed(), 4);
    EXPECT_EQ(UI.Beeps, 1);
    EXPECT_TRUE(UI.Messages.empty());

    // Two bytes stand before the frames of 420 bytes each: 2 + 3 * 420 = 1262.
    EXPECT_EQ(naxtest::ReadFile(Dir + "AF000001.MPP").size(), 2u + 3 * 420);
    // Two bytes of level data per frame.
    EXPECT_EQ(naxtest::ReadFile(Dir + "AF000001.LVL").size(), 6u);
    EXPECT_EQ(naxtest::ReadFile(Dir + "TAKE.TRK").size(), 83u);
    EXPECT_EQ(TrackFrames(Dir + "TAKE.TRK"), 3);
}

TEST_F(EncodeRunTest, LessThanOneFrameStillWritesOne)
{
    // 700 bytes are less than the 1536 of a frame, so FrameMax is 0, yet the run encodes one frame
    // before it ends.
    Select(Sine("SHORT.WAV", 0, 700), Dir + "SHORT.TRK");
    ASSERT_EQ(Conv.FrameMax(), 0);
    Conv.Encode();
    EXPECT_EQ(FinishedAt, std::vector<int32_t>{1});
    EXPECT_EQ(UI.Beeps, 1);
    EXPECT_EQ(TrackFrames(Dir + "SHORT.TRK"), 1);
}

TEST_F(EncodeRunTest, EveryAcceptedInputFormat)
{
    struct Case {
        int channels, rate, bits;
    };
    const Case cases[] = {{1, 44100, 8}, {2, 22050, 8}, {1, 22050, 16}, {2, 11025, 16}, {1, 11025, 8}};
    int i = 0;
    // The same converter takes one format after the other, so nothing of the previous file's
    // format may remain.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + "/" + std::to_string(c.rate) + "/" + std::to_string(c.bits));
        std::string name = "IN" + std::to_string(i++);
        Select(Sine(name + ".WAV", 4, 0, c.channels, c.rate, c.bits), Dir + name + ".TRK");
        ASSERT_EQ(Conv.FrameMax(), 4);
        Conv.Encode();
        EXPECT_EQ(TrackFrames(Dir + name + ".TRK"), 4);
    }
    EXPECT_TRUE(UI.Messages.empty());
}

TEST_F(EncodeRunTest, AStopLeavesATrackOfTheFramesWritten)
{
    Select(Sine("TAKE.WAV", 10), Dir + "TAKE.TRK");
    UI.OnProcessMessages = [this] {
        // Frames 1 to 3 are finished at this point, and the fourth is not written.
        if (Conv.State() == stEncoding && Conv.Processed() == 4)
            Conv.AbortRun();
    };
    Conv.Encode();
    EXPECT_EQ(States, (std::vector<TConverterState>{stEncoding, stAbort, stStop, stStop}));
    EXPECT_EQ(FinishedAt, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(UI.Beeps, 0);
    EXPECT_EQ(TrackFrames(Dir + "TAKE.TRK"), 3);
}

TEST_F(EncodeRunTest, AnExceptionInARunCompletesTheTrackAndStops)
{
    Select(Sine("TAKE.WAV", 6), Dir + "TAKE.TRK");
    Conv.OnFrameFinished = [](TZelkConvertor& c) {
        if (c.Processed() == 2)
            throw Exception("handler failed");
    };
    EXPECT_THROW(Conv.Encode(), Exception);
    EXPECT_EQ(Conv.State(), stStop);
    EXPECT_EQ(States.back(), stStop);
    // The handler throws after frame 2 is written, and the track is still completed so that it can
    // be opened with both frames.
    EXPECT_EQ(TrackFrames(Dir + "TAKE.TRK"), 2);
}

TEST_F(EncodeRunTest, AnEmptyWaveNameOnlyStops)
{
    Conv.SetConvertorMode(cmEncoding);
    Conv.SetTrackName(Dir + "TAKE.TRK");
    Conv.Encode();
    // The run never reaches stEncoding, and it raises no start event.
    EXPECT_EQ(States, std::vector<TConverterState>{stStop});
    EXPECT_EQ(Starts, 0);
    EXPECT_FALSE(std::filesystem::exists(Dir + "TAKE.TRK"));
}

TEST_F(EncodeRunTest, ARefusedPreparationCreatesNoTrack)
{
    Select(Sine("TAKE.WAV", 2), Dir + "TAKE.TRK");
    // Ten bytes free are too few for the track, so preparation fails before any output file is
    // created.
    Conv.FreeBytesQuery = [](const std::string&) { return int64_t(10); };
    Conv.Encode();
    EXPECT_EQ(Starts, 0);
    EXPECT_FALSE(std::filesystem::exists(Dir + "TAKE.TRK"));
    EXPECT_FALSE(std::filesystem::exists(Dir + "AF000001.MPP"));
    EXPECT_TRUE(UI.Shown(EngineMessages::NotEnoughDriveSpace));
}

TEST_F(EncodeRunTest, TheEncoderModeReachesTheEncoderAtOnce)
{
    Conv.SetEncoderMode(emAdaptive);
    EXPECT_EQ(Conv.GetEncoderMode(), emAdaptive);
    EXPECT_EQ(Conv.Encoder.AllocationMode, emAdaptive);

    // Switched during a run, from the next frame on.
    Select(Sine("TAKE.WAV", 4), Dir + "TAKE.TRK");
    Conv.SetEncoderMode(emFixed);
    std::vector<TEncoderMode> modes;
    Conv.OnFrameFinished = [&](TZelkConvertor& c) {
        modes.push_back(c.GetEncoderMode());
        // The mode is recorded before it is changed, so frame 2 still shows emFixed and frame 3 is
        // the first with emAdaptive.
        if (c.Processed() == 2)
            c.SetEncoderMode(emAdaptive);
    };
    Conv.Encode();
    EXPECT_EQ(modes, (std::vector<TEncoderMode>{emFixed, emFixed, emAdaptive, emAdaptive}));
}

TEST(EncodeRunWithoutCoefficientsTest, WritesOneFrameAndBeepsOnlyWhenThatWasTheLast)
{
    for (int frames : {3, 1, 0}) {
        SCOPED_TRACE(frames);
        naxtest::RecordingUserInterface ui;
        std::string dir = naxtest::MakeTempDir("nocof-enc");
        TZelkConvertor conv(ui, {dir + "NAXFIR.COF"});
        conv.FreeBytesQuery = [](const std::string&) { return int64_t(1) << 40; };
        conv.SetConvertorMode(cmEncoding);
        // Gives 4618, 1546 and 10 bytes, so FrameMax is 3, 1 and 0.
        conv.SetWaveName(WriteWave(dir + "TAKE.WAV", 2, 44100, 16, std::vector<uint8_t>(1536u * frames + 10)));
        conv.SetTrackName(dir + "TAKE.TRK");
        conv.Encode();
        EXPECT_EQ(conv.Processed(), 2);
        // The run breaks off after one frame whatever the length. That reaches the end for
        // FrameMax 1 and 0 but not for 3, so only the first two beep.
        EXPECT_EQ(ui.Beeps, frames < 2 ? 1 : 0);
        EXPECT_EQ(naxtest::ReadFile(dir + "AF000001.MPP").size(), 2u + 420);
    }
}

// A 1 kHz tone encoded and decoded again comes back as the same tone.
TEST_F(EncodeRunTest, RoundTripThroughBothRuns)
{
    const int frames = 40;
    Select(Sine("TONE.WAV", frames), Dir + "TONE.TRK");
    Conv.Encode();
    ASSERT_EQ(TrackFrames(Dir + "TONE.TRK"), frames);

    // The mode must change before the names are set, or BACK.WAV would be opened as an input.
    Conv.SetConvertorMode(cmDecoding);
    Conv.Channels = 2;
    Conv.SampleRate = 44100;
    Conv.BitsPerSample = 16;
    Conv.SetTrackName(Dir + "TONE.TRK");
    ASSERT_EQ(Conv.FrameMax(), frames);
    Conv.SetWaveName(Dir + "BACK.WAV");
    Conv.Decode();
    ExpectCompleteWave(Dir + "BACK.WAV", 1536 * frames);

    // Compare the power of the decoded signal with the input's, away from the
    // filter banks' delay at the start.
    std::vector<uint8_t> in = naxtest::ReadFile(Dir + "TONE.WAV");
    std::vector<uint8_t> out = naxtest::ReadFile(Dir + "BACK.WAV");
    // Reads 16-bit value i behind the 44-byte header; left and right alternate.
    auto sample = [](const std::vector<uint8_t>& b, size_t i) {
        return static_cast<double>(naxtest::S16(b, 44 + 2 * i));
    };
    double pin = 0, pout = 0;
    // Skips 2048 samples per channel at the start and the last two of the 40 frames, so values
    // 4096 to 29183 are compared.
    for (size_t i = 2 * 2048; i < 2 * 384 * (frames - 2); ++i) {
        pin += sample(in, i) * sample(in, i);
        pout += sample(out, i) * sample(out, i);
    }
    // Guards the division below against a silent input.
    ASSERT_GT(pin, 0);
    // 0.5 dB either way allows a power ratio from about 0.89 to 1.12.
    EXPECT_NEAR(10 * std::log10(pout / pin), 0.0, 0.5);
    EXPECT_TRUE(UI.Messages.empty());
}

} // namespace
