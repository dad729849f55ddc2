// The checks before a run: overwriting, names, disk space; and stopping.
#include <filesystem>
#include <unistd.h>

#include "engine/EngineMessages.h"
#include "EngineFixtures.h"
#include "platform/FileNames.h"

using namespace nax;
using namespace enginetest;

namespace {

// The tests select an input and an output on Conv, script the free space and the user's answers,
// then call PrepareRun or one of the checks. They read the outcome from the return value, from
// what UI recorded, and from States and NameChanges. Answers have to be queued before the call
// that asks for them.
class RunPreparationTest : public ConvertorFixture {
protected:
    // A decode selection: a track of frames and an output name.
    void SelectDecode(int frames, const std::string& wave)
    {
        Conv.SetConvertorMode(cmDecoding);
        Conv.SetTrackName(WriteTrack(Dir, "SONG.TRK", SilentFrames(frames)));
        Conv.SetWaveName(wave);
        // Cleared after the setters, so that a test counts just the changes and states that come
        // after the selection.
        NameChanges = 0;
        States.clear();
    }
};

TEST_F(RunPreparationTest, AnOutputThatDoesNotExistRaisesNoQuestion)
{
    SelectDecode(2, Dir + "SONG.WAV");
    bool preparingSeen = false;
    // The handler samples Preparing at the moment of the notification: the flag is up during the
    // call and down again once PrepareRun has returned.
    Conv.OnFileNameChange = [&](TZelkConvertor& c) { preparingSeen = c.Preparing; };
    EXPECT_TRUE(Conv.PrepareRun(0));
    EXPECT_TRUE(preparingSeen);
    EXPECT_FALSE(Conv.Preparing);
    EXPECT_EQ(Conv.WaveName(), Dir + "SONG.WAV");
    EXPECT_TRUE(UI.Messages.empty());
    EXPECT_TRUE(States.empty());
    EXPECT_EQ(UI.ProcessCount, 1);
}

TEST_F(RunPreparationTest, OverwriteAnswers)
{
    struct Case {
        const char* what;
        TModalResult answer;
        // Three cases in one value: an empty outer optional means the dialog must not open, an
        // empty inner one means the user cancels it, and a string is the name picked.
        std::optional<std::optional<std::string>> saveAnswer; // none: no dialog expected
        std::string expectName;                                // relative to Dir; empty: none
        bool expectOk;
    };
    // The name picked as OTHER.wav is expected back as OTHER.WAV: the run takes it with the
    // extension in upper case. Both refusals end with an empty output name.
    const Case cases[] = {
        {"yes", TModalResult::mrYes, std::nullopt, "SONG.WAV", true},
        {"cancel", TModalResult::mrCancel, std::nullopt, "", false},
        {"no, then a new name", TModalResult::mrNo, std::optional<std::string>("OTHER.wav"), "OTHER.WAV", true},
        {"no, then cancel the dialog", TModalResult::mrNo, std::optional<std::string>(), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UI.Messages.clear();
        UI.SaveRequests.clear();
        // Written anew for each case. Its three bytes are the mark that the check at the end of
        // the loop looks for.
        naxtest::WriteText(Dir + "SONG.WAV", "old");
        SelectDecode(2, Dir + "SONG.WAV");
        UI.Answers.push_back(c.answer);
        if (c.saveAnswer)
            UI.SaveAnswers.push_back(c.saveAnswer->has_value() ? std::optional<std::string>(Dir + **c.saveAnswer)
                                                               : std::nullopt);
        EXPECT_EQ(Conv.PrepareRun(0), c.expectOk);
        ASSERT_FALSE(UI.Messages.empty());
        EXPECT_EQ(UI.Messages[0].Text, OverwriteQuestion(Dir + "SONG.WAV"));
        EXPECT_EQ(UI.Messages[0].Type, TMsgDlgType::mtConfirmation);
        EXPECT_EQ(UI.Messages[0].Buttons, mbYes | mbNo | mbCancel);
        EXPECT_EQ(Conv.WaveName(), c.expectName.empty() ? "" : Dir + c.expectName);
        // One notification in every case, also after a plain yes, where the name stays as it was.
        EXPECT_EQ(NameChanges, 1);
        if (c.saveAnswer) {
            ASSERT_EQ(UI.SaveRequests.size(), 1u);
            EXPECT_EQ(UI.SaveRequests[0].Filter, EngineMessages::WaveSaveFilter);
            EXPECT_EQ(UI.SaveRequests[0].DefaultExt, "WAV");
            EXPECT_EQ(UI.SaveRequests[0].FileName, "SONG.WAV");
            EXPECT_TRUE(UI.SaveRequests[0].OverwritePrompt);
            EXPECT_TRUE(UI.SaveRequests[0].PathMustExist);
        } else {
            EXPECT_TRUE(UI.SaveRequests.empty());
        }
        if (c.expectOk) {
            EXPECT_EQ(UI.Messages.size(), 1u);
            EXPECT_TRUE(States.empty());
        } else {
            // A refusal adds this message to the question and reports stStop, though no run had
            // begun. An accepted run reports no state at this point.
            EXPECT_TRUE(UI.Shown(EngineMessages::ConversionNotPossible));
            EXPECT_EQ(States, std::vector<TConverterState>{stStop});
        }
        // The file was not touched.
        EXPECT_EQ(naxtest::ReadFile(Dir + "SONG.WAV").size(), 3u);
    }
}

TEST_F(RunPreparationTest, EncodingAsksAboutTheTrack)
{
    Conv.SetConvertorMode(cmEncoding);
    // 1536 bytes are one full frame: 384 pairs of two 16-bit samples. PrepareRun is given the same
    // number as the data size below.
    Conv.SetWaveName(WriteWave(Dir + "TAKE.WAV", 2, 44100, 16, std::vector<uint8_t>(1536)));
    naxtest::WriteText(Dir + "TAKE.TRK", "old");
    Conv.SetTrackName(Dir + "TAKE.TRK");
    UI.Answers.push_back(TModalResult::mrNo);
    UI.SaveAnswers.push_back(Dir + "NEW.trk");
    EXPECT_TRUE(Conv.PrepareRun(1536));
    EXPECT_EQ(UI.Messages[0].Text, OverwriteQuestion(Dir + "TAKE.TRK"));
    ASSERT_EQ(UI.SaveRequests.size(), 1u);
    EXPECT_EQ(UI.SaveRequests[0].Filter, EngineMessages::TrackSaveFilter);
    EXPECT_EQ(UI.SaveRequests[0].DefaultExt, "TRK");
    EXPECT_EQ(UI.SaveRequests[0].FileName, "TAKE.TRK");
    EXPECT_EQ(Conv.TrackName(), Dir + "NEW.TRK");
}

TEST_F(RunPreparationTest, ABatchOverwritesWithoutAQuestionAndRefusesSilently)
{
    naxtest::WriteText(Dir + "SONG.WAV", "old");
    SelectDecode(2, Dir + "SONG.WAV");
    // In a batch the existing file counts as accepted: the name stays and no change is notified,
    // while a yes from the user gives one notification.
    Conv.BatchActive = true;
    EXPECT_TRUE(Conv.PrepareRun(0));
    EXPECT_TRUE(UI.Messages.empty());
    EXPECT_EQ(NameChanges, 0);

    Conv.SetWaveName("");
    // An empty output name is refused without a message, but stStop is still reported, so a caller
    // in a batch has the return value and the state to go by.
    EXPECT_FALSE(Conv.PrepareRun(0));
    EXPECT_TRUE(UI.Messages.empty());
    EXPECT_EQ(States, std::vector<TConverterState>{stStop});

    // The disk warning is still shown.
    Conv.SetWaveName(Dir + "SONG.WAV");
    Conv.FreeBytesQuery = [](const std::string&) { return int64_t(0); };
    EXPECT_FALSE(Conv.PrepareRun(0));
    EXPECT_EQ(UI.Texts(), std::vector<std::string>{EngineMessages::NotEnoughDriveSpace});
}

TEST_F(RunPreparationTest, ARunningConversionRefusesAnother)
{
    SelectDecode(2, Dir + "SONG.WAV");
    Conv.SetState(stDecoding);
    // Drops what SetState may have reported, so that the stStop below can come from the refusal
    // alone.
    States.clear();
    EXPECT_FALSE(Conv.PrepareRun(0));
    EXPECT_EQ(States, std::vector<TConverterState>{stStop});
}

// What an encode run of n frames writes: fragment (tag and frames), level
// file and track description.
int64_t EncodeNeed(int64_t n)
{
    // The description has 81 fixed bytes and holds the frame count twice, so its length grows with
    // the digits. For n = 10000 that is 2 + 4200000 + 20000 + 81 + 10 = 4220093.
    return 2 + n * 420 + n * 2 + 81 + 2 * static_cast<int64_t>(std::to_string(n).size());
}

TEST_F(RunPreparationTest, DiskSpaceArithmetic)
{
    struct Case {
        const char* what;
        TConvertorMode mode;
        int16_t channels;
        uint16_t rate;
        int16_t bits;
        // A decode is measured by frames and an encode by dataSize, in bytes; the other one is 0
        // in each row.
        int64_t frames, dataSize, need;
    };
    // A decoded frame takes 384 samples per channel: 10000 * 384 * 2 * 2 = 15360000 bytes,
    // whatever the rate. For an encode the data is first scaled to 44.1 kHz stereo 16 bits: 192000
    // bytes at 22.05 kHz mono 8 bits become 1536000, which is 1000 frames. An incomplete last
    // frame is not counted: 384 * 7 + 100 bytes at 11.025 kHz give 7.
    const Case cases[] = {
        {"decode stereo 16", cmDecoding, 2, 44100, 16, 10000, 0, 15360000},
        {"decode mono 8", cmDecoding, 1, 44100, 8, 10000, 0, 3840000},
        {"decode 48 kHz", cmDecoding, 2, 48000, 16, 10000, 0, 15360000},
        // 10000 frames: 4220002 bytes of fragment and level file and a
        // description of 91 bytes.
        {"encode 44.1 stereo 16", cmEncoding, 2, 44100, 16, 0, 15360000, 4220093},
        {"encode 22.05 mono 8", cmEncoding, 1, 22050, 8, 0, 192000, EncodeNeed(1000)},
        {"encode 11.025 stereo 16", cmEncoding, 2, 11025, 16, 0, 384 * 7 + 100, EncodeNeed(7)},
        // A WAVE file of 3.5 GiB at 11025 Hz mono 8 bits is 56 GiB at the
        // full format: no 32-bit overflow.
        {"encode 3.5 GiB", cmEncoding, 1, 11025, 8, 0, 3758096384, EncodeNeed(3758096384LL * 16 / 1536)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Conv.SetConvertorMode(c.mode);
        if (c.mode == cmDecoding)
            Conv.SetWaveName(Dir + "OUT.WAV");
        else
            Conv.SetTrackName(Dir + "OUT.TRK");
        Conv.Channels = c.channels;
        Conv.SampleRate = c.rate;
        Conv.BitsPerSample = c.bits;
        // The query captures this by reference, so changing it below changes the answer without
        // setting a new query.
        int64_t free = 0;
        Conv.FreeBytesQuery = [&](const std::string&) { return free; };
        UI.Messages.clear();
        // More than 1024 bytes must be left over: exactly 1024 is refused, 1025 passes.
        free = c.need + 1024;
        EXPECT_FALSE(Conv.DiskSpaceOk(c.frames, c.dataSize));
        EXPECT_EQ(UI.Texts(), std::vector<std::string>{EngineMessages::NotEnoughDriveSpace});
        EXPECT_EQ(UI.Messages[0].Type, TMsgDlgType::mtWarning);
        UI.Messages.clear();
        free = c.need + 1025;
        EXPECT_TRUE(Conv.DiskSpaceOk(c.frames, c.dataSize));
        EXPECT_TRUE(UI.Messages.empty());
    }
}

TEST_F(RunPreparationTest, DiskSpaceIsAskedOfTheOutputsDirectory)
{
    std::vector<std::string> asked;
    Conv.FreeBytesQuery = [&](const std::string& dir) {
        asked.push_back(dir);
        return int64_t(1) << 40;
    };
    Conv.SetWaveName(Dir + "OUT.WAV");
    EXPECT_TRUE(Conv.DiskSpaceOk(10, 0));
    // A bare name has no directory to ask about, so it is expanded against the current directory
    // first. The query gets the path with its closing slash.
    Conv.SetWaveName("relative.WAV");
    EXPECT_TRUE(Conv.DiskSpaceOk(10, 0));
    Conv.SetConvertorMode(cmEncoding);
    // The path is put in its shortest form before the query, so sub/.. drops out and Dir itself is
    // asked.
    Conv.SetTrackName(Dir + "sub/../OUT.TRK");
    EXPECT_TRUE(Conv.DiskSpaceOk(0, 1536));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], Dir);
    EXPECT_EQ(asked[1], ExtractFilePath(ExpandFileName("relative.WAV")));
    EXPECT_EQ(asked[1].back(), '/');
    EXPECT_EQ(asked[2], Dir);
}

TEST_F(RunPreparationTest, AnOutputDirectoryThatDoesNotExistIsRefused)
{
    Conv.FreeBytesQuery = DiskFree;
    // A missing directory shows up as lack of space: the user gets the drive space warning and no
    // message of its own.
    Conv.SetWaveName(Dir + "no/such/dir/OUT.WAV");
    EXPECT_FALSE(Conv.DiskSpaceOk(1, 0));
    EXPECT_TRUE(UI.Shown(EngineMessages::NotEnoughDriveSpace));
    UI.Messages.clear();
    Conv.SetWaveName(Dir + "OUT.WAV");
    EXPECT_TRUE(Conv.DiskSpaceOk(1, 0)); // the real file system of the test directory
    EXPECT_TRUE(UI.Messages.empty());
}

TEST_F(RunPreparationTest, AWaveFileOver4GiBIsRefused)
{
    Conv.SetWaveName(Dir + "OUT.WAV");
    // 2796202 frames of 1536 bytes fit the 32-bit sizes of a WAVE file, one more does not.
    EXPECT_TRUE(Conv.DiskSpaceOk(2796202, 0));
    EXPECT_TRUE(UI.Messages.empty());
    // 2796202 * 1536 is 4294966272, 1024 bytes below 2^32. One more frame ends 512 bytes above it.
    EXPECT_FALSE(Conv.DiskSpaceOk(2796203, 0));
    EXPECT_EQ(UI.Texts(), std::vector<std::string>{EngineMessages::WaveTooLarge});
    EXPECT_EQ(UI.Messages[0].Type, TMsgDlgType::mtWarning);
    // Mono 8-bit output of the same track is a quarter of the size.
    Conv.Channels = 1;
    Conv.BitsPerSample = 8;
    EXPECT_TRUE(Conv.DiskSpaceOk(2796203, 0));

    // A whole run is refused before any file is made, also during a batch.
    Conv.Channels = 2;
    Conv.BitsPerSample = 16;
    Conv.BatchActive = true;
    // 3 << 21 is 6291456 frames, 9 GiB at 1536 bytes each.
    EXPECT_FALSE(Conv.DiskSpaceOk(int64_t(3) << 21, 0));
}

TEST_F(RunPreparationTest, CheckDecodeAndCheckEncodeGiveTheOutputName)
{
    SelectDecode(3, Dir + "SONG.WAV");
    // The argument has no part in the result: the name comes from WaveName, and an empty string
    // means the run was refused.
    EXPECT_EQ(Conv.CheckDecode("ignored"), Dir + "SONG.WAV");
    Conv.FreeBytesQuery = [](const std::string&) { return int64_t(100); };
    EXPECT_EQ(Conv.CheckDecode("ignored"), "");

    Conv.FreeBytesQuery = [](const std::string&) { return int64_t(1) << 40; };
    Conv.ClearFileNames();
    EXPECT_EQ(Conv.CheckEncode("x"), ""); // no WAVE name
    // CheckEncode switches the mode even when it then refuses the run.
    EXPECT_EQ(Conv.ConvertorMode(), cmEncoding);
    Conv.SetWaveName(WriteWave(Dir + "TAKE.WAV", 2, 44100, 16, std::vector<uint8_t>(1536 * 4)));
    Conv.SetTrackName(Dir + "TAKE.TRK");
    EXPECT_EQ(Conv.CheckEncode("x"), Dir + "TAKE.TRK");
    // The data size reaches the disk-space check: 4 frames of 420 bytes.
    Conv.FreeBytesQuery = [](const std::string&) { return int64_t(4 * 420 + 1024); };
    // Four frames need 1773 bytes by EncodeNeed, and 2797 with the reserve, against 2704 free. Had
    // the size arrived as 0, the need would be 85 bytes and the check would pass.
    EXPECT_EQ(Conv.CheckEncode("x"), "");
}

TEST_F(RunPreparationTest, AbortRunAndClearFileNames)
{
    SelectDecode(3, Dir + "SONG.WAV");
    // With nothing running there is nothing to abort: the state stays stStop and no change is
    // reported.
    Conv.AbortRun();
    EXPECT_EQ(Conv.State(), stStop);
    EXPECT_TRUE(States.empty());
    EXPECT_EQ(UI.ProcessCount, 1);

    Conv.SetState(stDecoding);
    // While a run is going on the call does nothing: the names stay and no change is notified.
    Conv.ClearFileNames();
    EXPECT_EQ(Conv.TrackName(), Dir + "SONG.TRK");
    EXPECT_EQ(NameChanges, 0);

    // Aborting a running conversion sets stAbort, not stStop. In that state the names can be
    // cleared again, though FrameMax keeps the count of the old track.
    Conv.AbortRun();
    EXPECT_EQ(Conv.State(), stAbort);
    Conv.ClearFileNames();
    EXPECT_EQ(Conv.TrackName(), "");
    EXPECT_EQ(Conv.WaveName(), "");
    EXPECT_EQ(Conv.FrameMax(), 3);
    EXPECT_EQ(NameChanges, 1);

    Conv.SetState(stStop);
    // The names are empty already, yet the call notifies once more.
    Conv.ClearFileNames();
    EXPECT_EQ(NameChanges, 2);
}

} // namespace
