// The converter's state, names and wave format, and the decode run.
#include <filesystem>

#include "coding/CodingMessages.h"
#include "engine/EngineMessages.h"
#include "filter/FilterMessages.h"
#include "wave/WaveMessages.h"
#include "EngineFixtures.h"
#include "platform/Exceptions.h"
#include "track/MpegStream.h"

using namespace nax;
using namespace enginetest;
using naxtest::U16;
using naxtest::U32;

namespace {

using ConvertorTest = ConvertorFixture;

// Tests the converter's setters and then whole decode runs, from selecting a track to the bytes of
// the WAVE file. The fixture shares one converter per test and records its events in States,
// NameChanges, Starts and FinishedAt, while UI collects messages and beeps. The mode is set before
// the names, since it decides whether a wave name is an input to open or an output to store. Mode
// and names are fixed while the state is decoding, encoding or aborting. Later tests leave a run
// by its end, a stop, a bad frame or an exception, and check that the file is complete each time.
TEST_F(ConvertorTest, StartsStoppedDecodingWithTheDefaultFormat)
{
    EXPECT_EQ(Conv.State(), stStop);
    EXPECT_EQ(Conv.ConvertorMode(), cmDecoding);
    EXPECT_EQ(Conv.GetEncoderMode(), emFixed);
    EXPECT_EQ(Conv.Channels, 2);
    EXPECT_EQ(Conv.SampleRate, 44100);
    EXPECT_EQ(Conv.BitsPerSample, 16);
    EXPECT_EQ(Conv.FrameMax(), 0);
    EXPECT_FALSE(Conv.BatchActive);
    EXPECT_FALSE(Conv.Preparing);
    EXPECT_FALSE(Conv.BothNamesSet());
    EXPECT_TRUE(Conv.Filter.CoefficientsLoaded());
    EXPECT_TRUE(UI.Messages.empty());
}

TEST_F(ConvertorTest, StateTextsAndEveryStateChangeIsReported)
{
    const std::pair<TConverterState, const char*> cases[] = {
        {stStop, "Stop"}, {stDecoding, "Decoding"}, {stEncoding, "Encoding"}, {stAbort, "Aborting"}};
    for (auto [state, text] : cases) {
        Conv.SetState(state);
        EXPECT_EQ(Conv.GetStateAsStr(), text);
    }
    Conv.SetState(stStop);
    Conv.SetState(stStop); // raised also when nothing changes
    // The list has two stStop entries at the end, one for each call, so listeners can't take an
    // event as proof of a change.
    EXPECT_EQ(States, (std::vector<TConverterState>{stStop, stDecoding, stEncoding, stAbort, stStop, stStop}));
}

TEST_F(ConvertorTest, FormatDescription)
{
    struct Case {
        int16_t channels;
        uint16_t rate;
        int16_t bits;
        const char* text;
    };
    // The blanks at both ends belong to the text. A rate without a text of its own, here 8000, is
    // described as 11kHz.
    const Case cases[] = {
        {2, 44100, 16, " 44.1kHz / stereo / 16 bit "}, {1, 22050, 8, " 22kHz / mono / 8 bit "},
        {2, 11025, 8, " 11kHz / stereo / 8 bit "},    {1, 8000, 16, " 11kHz / mono / 16 bit "},
        {2, 48000, 16, " 48kHz / stereo / 16 bit "},  {2, 32000, 16, " 32kHz / stereo / 16 bit "},
    };
    for (const Case& c : cases) {
        Conv.Channels = c.channels;
        Conv.SampleRate = c.rate;
        Conv.BitsPerSample = c.bits;
        EXPECT_EQ(Conv.FormatDescription(), c.text);
    }
}

TEST_F(ConvertorTest, ModeChangesSwitchTheFilterAndAreRefusedDuringARun)
{
    Conv.SetConvertorMode(cmEncoding);
    EXPECT_EQ(Conv.ConvertorMode(), cmEncoding);
    EXPECT_EQ(Conv.Filter.GetFilterType(), ftAnalysis);
    Conv.SetConvertorMode(cmDecoding);
    EXPECT_EQ(Conv.Filter.GetFilterType(), ftSynthesis);
    EXPECT_TRUE(UI.Messages.empty());

    // Aborting counts as running too: the mode stays fixed until the state is stStop again.
    for (TConverterState running : {stDecoding, stEncoding, stAbort}) {
        Conv.SetState(running);
        Conv.SetConvertorMode(cmDecoding); // the current mode: still refused
        Conv.SetConvertorMode(cmEncoding);
        EXPECT_EQ(Conv.ConvertorMode(), cmDecoding);
        EXPECT_EQ(Conv.Filter.GetFilterType(), ftSynthesis);
    }
    // Three states with two attempts each give six warnings, so the request for the current mode
    // is also answered with one.
    EXPECT_EQ(UI.Texts(), std::vector<std::string>(6, EngineMessages::ModeChangeRefused));
    EXPECT_EQ(UI.Messages[0].Type, TMsgDlgType::mtWarning);
}

TEST_F(ConvertorTest, TrackNameOfATrackSetsFrameMax)
{
    std::string track = WriteTrack(Dir, "SONG.TRK", SilentFrames(7));
    Conv.SetTrackName(track);
    EXPECT_EQ(Conv.TrackName(), track);
    // The count comes from the track's seven frames and is ready at selection, before any run.
    EXPECT_EQ(Conv.FrameMax(), 7);
    EXPECT_EQ(NameChanges, 1);
    EXPECT_TRUE(UI.Messages.empty());
}

TEST_F(ConvertorTest, TrackNameOfSomethingElseIsRefused)
{
    // A valid track first, so that the empty name and the zero below show a reset and not just the
    // initial values.
    Conv.SetTrackName(WriteTrack(Dir, "GOOD.TRK", SilentFrames(3)));
    ASSERT_EQ(Conv.FrameMax(), 3);
    NameChanges = 0;

    const std::string notATrack = Dir + "TEXT.TRK";
    naxtest::WriteText(notATrack, "this is a plain text file, not a track description at all, honestly, no.");
    // A file with the wrong content and a missing file get the same message.
    for (const std::string& name : {notATrack, Dir + "MISSING.TRK"}) {
        UI.Messages.clear();
        Conv.SetTrackName(name);
        EXPECT_TRUE(UI.Shown(FormatMessage(EngineMessages::InvalidTrack, name))) << name;
        EXPECT_EQ(UI.Messages.back().Type, TMsgDlgType::mtError);
        // A refusal clears the earlier selection instead of keeping it, so a later run can't
        // convert the previous track by mistake.
        EXPECT_EQ(Conv.TrackName(), "");
        EXPECT_EQ(Conv.FrameMax(), 0);
    }
    // Each refusal also raises the name event, because the name has been cleared.
    EXPECT_EQ(NameChanges, 2);
}

// During a run a new name is dropped: nothing is stored and no name event is raised.
TEST_F(ConvertorTest, NamesAreNotTouchedDuringARun)
{
    std::string track = WriteTrack(Dir, "SONG.TRK", SilentFrames(2));
    for (TConverterState running : {stDecoding, stEncoding, stAbort}) {
        Conv.SetState(running);
        Conv.SetTrackName(track);
        Conv.SetWaveName(Dir + "SONG.WAV");
    }
    EXPECT_EQ(Conv.TrackName(), "");
    EXPECT_EQ(Conv.WaveName(), "");
    EXPECT_EQ(NameChanges, 0);
}

TEST_F(ConvertorTest, WaveNameWhileDecodingIsStoredOnly)
{
    // While decoding this is the output, so neither the file nor its directory has to exist at
    // this point.
    Conv.SetWaveName(Dir + "does/not/exist.WAV");
    EXPECT_EQ(Conv.WaveName(), Dir + "does/not/exist.WAV");
    EXPECT_EQ(NameChanges, 1);
    EXPECT_TRUE(UI.Messages.empty());
}

TEST_F(ConvertorTest, WaveNameWhileEncodingTakesTheFilesFormat)
{
    // A frame of this format takes 192 bytes (half of 384 samples at half the rate, one byte
    // each). The 977 bytes hold five whole frames, and the 17 left over don't count in FrameMax.
    // 128 is silence in unsigned 8-bit samples.
    std::string wave = WriteWave(Dir + "TAKE.WAV", 1, 22050, 8, std::vector<uint8_t>(192 * 5 + 17, 128));
    Conv.SetConvertorMode(cmEncoding);
    Conv.SetWaveName(wave);
    EXPECT_EQ(Conv.WaveName(), wave);
    // The file's format replaces the default of stereo, 44100 Hz and 16 bits.
    EXPECT_EQ(Conv.Channels, 1);
    EXPECT_EQ(Conv.SampleRate, 22050);
    EXPECT_EQ(Conv.BitsPerSample, 8);
    EXPECT_EQ(Conv.FrameMax(), 5);
    EXPECT_EQ(NameChanges, 1);
    EXPECT_EQ(Conv.FormatDescription(), " 22kHz / mono / 8 bit ");
}

TEST_F(ConvertorTest, WaveNameOfAMissingFileShowsTheConvertorsMessage)
{
    Conv.SetConvertorMode(cmEncoding);
    Conv.SetWaveName(WriteWave(Dir + "OK.WAV", 2, 44100, 16, std::vector<uint8_t>(1536 * 2)));
    ASSERT_EQ(Conv.FrameMax(), 2);
    const std::string missing = Dir + "MISSING.WAV";
    Conv.SetWaveName(missing);
    // A missing file is answered with a message and a normal return, unlike the files in the next
    // test, which raise.
    EXPECT_TRUE(UI.Shown(FormatMessage(EngineMessages::InvalidWave, missing)));
    EXPECT_EQ(Conv.WaveName(), "");
    EXPECT_EQ(Conv.FrameMax(), 0);
    // One event for the accepted name and one for clearing it.
    EXPECT_EQ(NameChanges, 2);
}

TEST_F(ConvertorTest, TheWaveReadersOwnFailuresReachTheCallerAtSelection)
{
    Conv.SetConvertorMode(cmEncoding);
    Conv.SetWaveName(WriteWave(Dir + "OK.WAV", 2, 44100, 16, std::vector<uint8_t>(1536 * 2)));
    NameChanges = 0;

    struct Case {
        std::string file;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    std::vector<uint8_t> tiny = {'R', 'I', 'F'};
    const Case cases[] = {
        {"TINY.WAV", tiny, FormatMessage(WaveMessages::NotAWaveFile, "TINY.WAV")},
        {"WIDE.WAV", WaveBytes(3, 44100, 16, std::vector<uint8_t>(1536 * 3)), WaveMessages::UnsupportedType},
        {"DEEP.WAV", WaveBytes(2, 44100, 24, std::vector<uint8_t>(1536 * 3)), WaveMessages::UnsupportedType},
        {"FAST.WAV", WaveBytes(2, 48000, 16, std::vector<uint8_t>(1536)), WaveMessages::UnsupportedRate},
    };
    // The rejected files are one too short for a header, one with three channels, one with 24 bits
    // and one at 48000 Hz, a rate that decoding can write but encoding doesn't take.
    for (const Case& c : cases) {
        naxtest::WriteFile(Dir + c.file, c.bytes);
        int before = NameChanges;
        try {
            Conv.SetWaveName(Dir + c.file);
            // Reached only if SetWaveName returns normally.
            ADD_FAILURE() << c.file << " was accepted";
        } catch (const ERiffException& e) {
            EXPECT_EQ(e.Message, c.message);
        }
        // The name and frame count are already cleared when the exception arrives, so a caller
        // that catches it finds no half-made selection.
        EXPECT_EQ(Conv.WaveName(), "") << c.file;
        EXPECT_EQ(Conv.FrameMax(), 0) << c.file;
        // The name event is raised on this path as well, once per file.
        EXPECT_EQ(NameChanges, before + 1) << c.file;
    }
}

// --- The decode run -------------------------------------------------------

class DecodeRunTest : public ConvertorFixture {
protected:
    // Selects the files for a decode run. The records are cleared last, so the tests see only the
    // events of the run itself.
    void Select(const std::string& track, const std::string& wave)
    {
        Conv.SetConvertorMode(cmDecoding);
        // Also sets SampleRate from the track; Channels and BitsPerSample keep what the test has
        // set.
        Conv.SetTrackName(track);
        Conv.SetWaveName(wave);
        States.clear();
        NameChanges = 0;
    }
};

TEST_F(DecodeRunTest, EveryFrameIsReportedAndTheRunEndsWithOneBeep)
{
    const int n = 5;
    Select(WriteTrack(Dir, "SONG.TRK", SilentFrames(n)), Dir + "SONG.WAV");
    Conv.Decode();

    // The state is set to stStop twice at the end, and SetState reports both.
    EXPECT_EQ(States, (std::vector<TConverterState>{stDecoding, stStop, stStop}));
    EXPECT_EQ(Starts, 1);
    EXPECT_EQ(FinishedAt, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    // Processed is the number of the frame being worked on, so after the last of five it stands at
    // 6.
    EXPECT_EQ(Conv.Processed(), n + 1);
    EXPECT_EQ(UI.Beeps, 1);
    EXPECT_EQ(Conv.LastRunBrokenAt, 0);
    EXPECT_EQ(Conv.State(), stStop);
    EXPECT_EQ(NameChanges, 1); // the overwrite check stores the name again
    EXPECT_TRUE(UI.Messages.empty());

    // Each frame gives 384 samples * 2 channels * 2 bytes = 1536 bytes.
    ExpectCompleteWave(Dir + "SONG.WAV", 1536 * n);
    std::vector<uint8_t> b = naxtest::ReadFile(Dir + "SONG.WAV");
    EXPECT_EQ(U16(b, 20), 1);
    EXPECT_EQ(U16(b, 22), 2);
    EXPECT_EQ(U32(b, 24), 44100u);
    // 44100 samples * 4 bytes per sample pair = 176400 bytes per second.
    EXPECT_EQ(U32(b, 28), 176400u);
    EXPECT_EQ(U16(b, 32), 4);
    EXPECT_EQ(U16(b, 34), 16);
}

TEST_F(DecodeRunTest, TheOutputFormatDecidesTheWaveFile)
{
    struct Case {
        int16_t channels, bits;
        uint32_t perFrame, avg;
        uint16_t align;
    };
    // Mono 8 bit gives 384 * 1 * 1 = 384 bytes per frame. Mono 16 bit and stereo 8 bit agree in
    // size, byte rate and alignment, so only the channel and bit fields tell them apart.
    const Case cases[] = {{1, 8, 384, 44100, 1}, {1, 16, 768, 88200, 2}, {2, 8, 768, 88200, 2}};
    std::string track = WriteTrack(Dir, "SONG.TRK", SilentFrames(3));
    for (const Case& c : cases) {
        std::string wave = Dir + "OUT" + std::to_string(c.channels) + std::to_string(c.bits) + ".WAV";
        Conv.Channels = c.channels;
        Conv.BitsPerSample = c.bits;
        Select(track, wave);
        Conv.Decode();
        ExpectCompleteWave(wave, 3 * c.perFrame);
        std::vector<uint8_t> b = naxtest::ReadFile(wave);
        EXPECT_EQ(U16(b, 22), c.channels);
        EXPECT_EQ(U32(b, 28), c.avg);
        EXPECT_EQ(U16(b, 32), c.align);
        EXPECT_EQ(U16(b, 34), c.bits);
    }
}

TEST_F(DecodeRunTest, WaveFilesOf48And32kHzTracksCarryTheTracksRate)
{
    struct Case {
        std::string marker;
        uint16_t rate;
        const char* description;
    };
    const Case cases[] = {{"48", 48000, " 48kHz / stereo / 16 bit "},
                          {"32", 32000, " 32kHz / stereo / 16 bit "},
                          {"44", 44100, " 44.1kHz / stereo / 16 bit "}};
    // 44 comes last, so the rate also has to return from 32000 to 44100 when the next track is
    // selected.
    for (const Case& c : cases) {
        std::string track = WriteTrack(Dir, "T" + c.marker + ".TRK", SilentFrames(4, c.marker), c.marker,
                                       "AF0000" + c.marker);
        Select(track, Dir + "T" + c.marker + ".WAV");
        EXPECT_EQ(Conv.FrameMax(), 4);
        // Known from selection on, before Decode is called.
        EXPECT_EQ(Conv.SampleRate, c.rate);
        EXPECT_EQ(Conv.FormatDescription(), c.description);
        Conv.Decode();
        // The rate doesn't change the size: a frame holds 384 samples per channel at 48 and 32 kHz
        // too.
        ExpectCompleteWave(Dir + "T" + c.marker + ".WAV", 4 * 1536);
        std::vector<uint8_t> b = naxtest::ReadFile(Dir + "T" + c.marker + ".WAV");
        EXPECT_EQ(U32(b, 24), c.rate);
        EXPECT_EQ(U32(b, 28), c.rate * 4u);
        EXPECT_EQ(Conv.LastRunBrokenAt, 0);
    }
}

TEST_F(DecodeRunTest, AStopEndsTheRunWithoutABeepAndLeavesAValidFile)
{
    Select(WriteTrack(Dir, "SONG.TRK", SilentFrames(10)), Dir + "SONG.WAV");
    // Called from within the run. At Processed 4 three frames are finished and the fourth is not.
    // The state test keeps AbortRun from being called again once the state is stAbort.
    UI.OnProcessMessages = [this] {
        if (Conv.State() == stDecoding && Conv.Processed() == 4)
            Conv.AbortRun();
    };
    Conv.Decode();
    // A stopped run reports stStop once, where a run that reaches its end reports it twice.
    EXPECT_EQ(States, (std::vector<TConverterState>{stDecoding, stAbort, stStop}));
    EXPECT_EQ(FinishedAt, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(UI.Beeps, 0);
    // A stop by the user doesn't count as a broken track.
    EXPECT_EQ(Conv.LastRunBrokenAt, 0);
    ExpectCompleteWave(Dir + "SONG.WAV", 3 * 1536);
}

TEST_F(DecodeRunTest, AFrameThatIsNotValidBeforeTheEndIsRecorded)
{
    auto frames = SilentFrames(5);
    // Index 2 is the third frame; it keeps the frame size of 420 bytes, so only its content is
    // invalid.
    frames[2] = std::vector<uint8_t>(420, 0); // no sync word
    Select(WriteTrack(Dir, "SONG.TRK", frames), Dir + "SONG.WAV");
    Conv.Decode();
    EXPECT_EQ(FinishedAt, (std::vector<int32_t>{1, 2}));
    // The run treats the bad frame as the end of the track and beeps as usual; only
    // LastRunBrokenAt tells the difference.
    EXPECT_EQ(UI.Beeps, 1);
    // Counted from 1: the first frame that could not be used, out of the five expected.
    EXPECT_EQ(Conv.LastRunBrokenAt, 3);
    EXPECT_EQ(Conv.LastRunFramesExpected, 5);
    ExpectCompleteWave(Dir + "SONG.WAV", 2 * 1536);

    // The next run that reaches its end clears it.
    Select(WriteTrack(Dir, "GOOD.TRK", SilentFrames(2), "44", "AF000002"), Dir + "GOOD.WAV");
    Conv.Decode();
    EXPECT_EQ(Conv.LastRunBrokenAt, 0);
}

TEST_F(DecodeRunTest, AnExceptionInARunClosesTheFilesAndStops)
{
    // A header with the reserved sampling frequency: "Invalid MPEG frame read".
    auto frames = SilentFrames(4);
    // 0xCC is 1100 1100 in binary, and the two bits after the upper four give the sampling
    // frequency; 11 is the reserved value. The sync word is intact, so this frame raises instead
    // of ending the run quietly as an all-zero one does.
    frames[2][2] = 0xCC;
    Select(WriteTrack(Dir, "SONG.TRK", frames), Dir + "SONG.WAV");
    try {
        Conv.Decode();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, CodingMessages::InvalidFrameRead);
    }
    EXPECT_EQ(Conv.State(), stStop);
    ASSERT_FALSE(States.empty());
    EXPECT_EQ(States.back(), stStop);
    // The two frames before the bad one are kept, and the header's sizes match them.
    ExpectCompleteWave(Dir + "SONG.WAV", 2 * 1536);
}

TEST_F(DecodeRunTest, AnExceptionFromAnEventHandlerAlsoClosesTheFiles)
{
    Select(WriteTrack(Dir, "SONG.TRK", SilentFrames(6)), Dir + "SONG.WAV");
    Conv.OnFrameFinished = [](TZelkConvertor& c) {
        // Inside the handler Processed is the frame just finished, whose samples are already
        // written, hence three frames in the file.
        if (c.Processed() == 3)
            throw Exception("handler failed");
    };
    EXPECT_THROW(Conv.Decode(), Exception);
    EXPECT_EQ(Conv.State(), stStop);
    ExpectCompleteWave(Dir + "SONG.WAV", 3 * 1536);
    // Nothing is left open: the next run replaces the file.
    Conv.OnFrameFinished = nullptr;
    // SONG.WAV exists from the first run, so the second one asks before replacing it.
    UI.Answers.push_back(TModalResult::mrYes);
    Conv.Decode();
    ExpectCompleteWave(Dir + "SONG.WAV", 6 * 1536);
}

TEST(DecodeRunWithoutCoefficientsTest, ConvertsNoFrameAndBeepsOnce)
{
    naxtest::RecordingUserInterface ui;
    std::string dir = naxtest::MakeTempDir("nocof");
    // The new directory has no such file, so the constructor shows the message and leaves the
    // filter without coefficients.
    TZelkConvertor conv(ui, {dir + "NAXFIR.COF"});
    EXPECT_TRUE(ui.Shown(FilterMessages::CannotReadCoefficients));
    EXPECT_FALSE(conv.Filter.CoefficientsLoaded());
    conv.FreeBytesQuery = [](const std::string&) { return int64_t(1) << 40; };
    int frames = 0;
    conv.OnFrameFinished = [&](TZelkConvertor&) { ++frames; };

    conv.SetTrackName(WriteTrack(dir, "SONG.TRK", SilentFrames(3)));
    conv.SetWaveName(dir + "SONG.WAV");
    conv.Decode();
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(ui.Beeps, 1);
    // The run ends at its first frame, so the number never moves past 1.
    EXPECT_EQ(conv.Processed(), 1);
    EXPECT_EQ(conv.State(), stStop);
    // A whole WAVE file without sample data: its format and an empty "data" chunk.
    std::vector<uint8_t> b = naxtest::ReadFile(dir + "SONG.WAV");
    ASSERT_EQ(b.size(), 44u);
    // The RIFF size leaves out its own eight bytes: 44 - 8 = 36.
    EXPECT_EQ(U32(b, 4), 36u);
    EXPECT_EQ(U32(b, 40), 0u);
}

} // namespace
