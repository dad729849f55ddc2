// File kinds and default output names; the batch plan's check phase, run
// phase and stop; the overwrite question as a structured call.
#include "EngineFixtures.h"
#include "engine/BatchPlan.h"
#include "engine/EngineMessages.h"
#include "engine/FileKind.h"
#include "engine/RunScope.h"
#include "platform/FileNames.h"

using namespace nax;
using namespace enginetest;

namespace {

// Checks how a file name decides its kind and default output, then drives a batch plan through a
// recording subclass. Check settles each file's fate and asks the questions; RunAll then converts
// the accepted runs on the fixture's converter. TestPlan's overrides append to Events, so the
// tests can assert the order of both phases. The remaining tests carry a plan's runs over to a
// second converter and follow the overwrite question to the user interface.
TEST(FileKind, ByExtensionInAnyCase)
{
    struct Case {
        const char* name;
        TFileKind kind;
        const char* output; // default output, for tracks and WAVE files
    };
    const Case cases[] = {
        {"/a/SONG.TRK", TFileKind::fkTrack, "/a/SONG.WAV"},
        {"/a/song.trk", TFileKind::fkTrack, "/a/song.WAV"},
        {"/a/Take.Wav", TFileKind::fkWave, "/a/Take.TRK"},
        {"rel/x.y.wav", TFileKind::fkWave, "rel/x.y.TRK"},
        {"/a/NOTES.TXT", TFileKind::fkOther, ""},
        {"/a/NOEXT", TFileKind::fkOther, ""},
        {"/a.trk/NOEXT", TFileKind::fkOther, ""}, // a dot in the directory is no extension
        {"/a/SONG.TRK.BAK", TFileKind::fkOther, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileKindOf(c.name), c.kind);
        // fkOther has no direction to convert in, so the output column stays empty and isn't
        // looked at.
        if (c.kind != TFileKind::fkOther) {
            EXPECT_EQ(DefaultOutputName(c.name, DirectionOf(c.kind)), c.output);
        }
    }
    EXPECT_EQ(DirectionOf(TFileKind::fkTrack), cmDecoding);
    EXPECT_EQ(DirectionOf(TFileKind::fkWave), cmEncoding);
    // The message names the file without its directory.
    EXPECT_EQ(WrongTypeMessage("/a/NOTES.TXT"), FormatMessage(EngineMessages::WrongFileType, "NOTES.TXT"));
}

// A plain front end: the file beside its output, everything recorded.
class TestPlan : public TBatchPlan {
public:
    TestPlan(TZelkConvertor& c, TUserInterface& ui) : TBatchPlan(c, ui) {}

    bool ContinueAfterFailure = false;
    std::vector<std::string> Events;
    std::vector<bool> BatchActiveAtRun;
    std::function<void()> DuringRun;
    int FinishedCount = 0;

protected:
    // Puts one run's settings on the converter it is given, which need not be the plan's own.
    // False means that the converter refused the input name.
    bool Select(TZelkConvertor& c, const TBatchRun& run) override
    {
        // An output already in the run wins over the default beside the input; the test with a
        // second converter redirects its runs this way.
        const std::string output = run.Output.empty() ? DefaultOutputName(run.Input, run.Direction) : run.Output;
        // The mode comes before the names: a wave name is only stored while decoding but is opened
        // for its format while encoding.
        c.SetConvertorMode(run.Direction);
        if (run.Direction == cmDecoding) {
            // Set before the track name, because selecting a track puts the track's own rate into
            // SampleRate. In the other order a 48 kHz track would end up with 44100.
            c.SetWaveFormat(2, 44100, 16);
            c.SetTrackName(run.Input);
            c.SetWaveName(output);
            // A refused track leaves the name empty, and the plan records that as rkInputRefused.
            return !c.TrackName().empty();
        }
        c.SetWaveName(run.Input);
        c.SetTrackName(output);
        // Covers a missing WAVE file. A file the reader itself rejects raises from SetWaveName
        // instead and ends in CheckFailed.
        return !c.WaveName().empty();
    }
    void ConvertOne(const TBatchRun& run) override
    {
        Events.push_back("run " + ExtractFileName(run.Input));
        BatchActiveAtRun.push_back(Convertor.BatchActive);
        // Called after the "run" event is recorded and before the conversion, so a test can tell
        // from Events.back() which run is starting, and can install a handler or throw in time.
        if (DuringRun)
            DuringRun();
        TBatchPlan::ConvertOne(run);
    }
    // True records the file as rkFailed and goes on with the next one; false lets the exception
    // leave Check.
    bool CheckFailed(const TBatchRun& run, const Exception&) override
    {
        Events.push_back("failed " + ExtractFileName(run.Input));
        return ContinueAfterFailure;
    }
    void OnAccepted(const TBatchRun& run) override { Events.push_back("accepted " + ExtractFileName(run.Input)); }
    void OnRefused(const TBatchRefusal& r) override { Events.push_back("refused " + ExtractFileName(r.Input)); }
    void NotRun(const TBatchRun& run) override { Events.push_back("not run " + ExtractFileName(run.Input)); }
    void Finished() override
    {
        ++FinishedCount;
        // The text tells whether BatchActive was still set at this point, so the event list also
        // checks that the flag is cleared before Finished is called.
        Events.push_back(Convertor.BatchActive ? "finished, still active" : "finished");
    }
};

class BatchPlanTest : public ConvertorFixture {};

// Six files cover two acceptances, one in each direction, and four different refusals.
TEST_F(BatchPlanTest, ChecksEveryFileThenRunsTheAcceptedInOrder)
{
    const std::string a = WriteTrack(Dir, "A.TRK", SilentFrames(2));
    // A frame is 384 samples per channel, here 384 * 2 channels * 2 bytes = 1536 bytes, so this is
    // two frames.
    const std::string b = WriteWave(Dir + "B.WAV", 2, 44100, 16, SineData(2, 44100, 16, 2 * 1536));
    // It gets a fragment name of its own so that it doesn't share A.TRK's.
    const std::string e = WriteTrack(Dir, "E.TRK", SilentFrames(1), "44", "AF000002");
    // Makes the default output of E.TRK exist already, which brings up the overwrite question.
    naxtest::WriteText(Dir + "E.WAV", "old");
    const std::string f = WriteWave(Dir + "F.WAV", 1, 22050, 8, SineData(1, 22050, 8, 384));
    const std::vector<std::string> files = {a, b, Dir + "C.TXT", Dir + "D.TRK", e, f};

    TestPlan plan(Conv, UI);
    // A check returns the reason for a refusal, or nullopt to let the run pass. It sees the output
    // name already worked out, and the complete file list even while checking is still under way.
    plan.ProposedOutputChecks.push_back([&](const TBatchPlan& p, const TBatchRun& run) -> std::optional<std::string> {
        EXPECT_EQ(p.Files(), files);
        if (ExtractFileName(run.Input) == "F.WAV")
            return "refused by a check of " + run.Output;
        return std::nullopt;
    });
    // Cancel to the overwrite question of E.WAV; the boxes of C.TXT and D.TRK
    // and the warning that follows have only OK.
    UI.Answers = {TModalResult::mrCancel};
    plan.Check(files);

    // F.WAV brings up no box: a refusal by a proposed-output check appears only in Refusals.
    EXPECT_EQ(UI.Texts(), (std::vector<std::string>{WrongTypeMessage(Dir + "C.TXT"),
                                                    FormatMessage(EngineMessages::InvalidTrack, Dir + "D.TRK"),
                                                    OverwriteQuestion(Dir + "E.WAV"),
                                                    EngineMessages::ConversionNotPossible}));
    ASSERT_EQ(plan.Runs().size(), 2u);
    // Index is the position in the list given to Check, not the position among the accepted runs.
    EXPECT_EQ(plan.Runs()[0].Index, 0u);
    EXPECT_EQ(plan.Runs()[0].Output, Dir + "A.WAV");
    EXPECT_EQ(plan.Runs()[0].Direction, cmDecoding);
    EXPECT_EQ(plan.Runs()[0].FrameMax, 2);
    EXPECT_EQ(plan.Runs()[1].Index, 1u);
    EXPECT_EQ(plan.Runs()[1].Output, Dir + "B.TRK");
    EXPECT_EQ(plan.Runs()[1].Direction, cmEncoding);
    EXPECT_EQ(plan.Runs()[1].Channels, 2);

    ASSERT_EQ(plan.Refusals().size(), 4u);
    const TRefusalKind kinds[] = {TRefusalKind::rkWrongType, TRefusalKind::rkInputRefused,
                                  TRefusalKind::rkNotConfirmed, TRefusalKind::rkOutputRefused};
    // The first two files were accepted, so refusal i belongs to file i + 2.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(plan.Refusals()[i].Index, i + 2);
        EXPECT_EQ(plan.Refusals()[i].Kind, kinds[i]);
    }
    EXPECT_EQ(plan.Refusals()[3].Reason, "refused by a check of " + Dir + "F.TRK");
    EXPECT_FALSE(Conv.BatchActive);

    // The runs ask nothing: every question was asked above.
    UI.Messages.clear();
    plan.RunAll();
    EXPECT_TRUE(UI.Messages.empty());
    // The accepted and refused events all come before the first run, which shows that checking is
    // complete before anything is converted.
    EXPECT_EQ(plan.Events, (std::vector<std::string>{"accepted A.TRK", "accepted B.WAV", "refused C.TXT",
                                                     "refused D.TRK", "refused E.TRK", "refused F.WAV", "run A.TRK",
                                                     "run B.WAV", "finished"}));
    // The flag is set only around the runs: it was false after Check and is false again after
    // RunAll.
    EXPECT_EQ(plan.BatchActiveAtRun, (std::vector<bool>{true, true}));
    EXPECT_FALSE(Conv.BatchActive);
    ExpectCompleteWave(Dir + "A.WAV", 2 * 1536);
    EXPECT_TRUE(FileExists(Dir + "B.TRK"));
    // Still the three bytes of "old": the file that was not confirmed is untouched.
    EXPECT_EQ(naxtest::ReadFile(Dir + "E.WAV").size(), 3u);
}

TEST_F(BatchPlanTest, AStopEndsTheBatchAfterTheCurrentRun)
{
    std::vector<std::string> files;
    // name[1] is the digit, so T1.TRK gets fragment AF000001, T2.TRK AF000002 and T3.TRK AF000003.
    for (const char* name : {"T1.TRK", "T2.TRK", "T3.TRK"})
        files.push_back(WriteTrack(Dir, name, SilentFrames(3), "44", std::string("AF00000") + name[1]));
    TestPlan plan(Conv, UI);
    plan.Check(files);
    ASSERT_EQ(plan.Runs().size(), 3u);
    // A stop during the second run's frames.
    plan.DuringRun = [&] {
        // The handler is installed only when the second run starts, so T1 converts its three
        // frames undisturbed.
        if (plan.Events.back() == "run T2.TRK")
            Conv.OnFrameFinished = [](TZelkConvertor& c) {
                // Both calls are made: one ends the batch, the other the run in progress.
                EndBatch(c);
                c.AbortRun();
            };
    };
    plan.RunAll();
    // The file left over is reported through NotRun, and Finished is not called for a stopped
    // batch.
    EXPECT_EQ(plan.Events.back(), "not run T3.TRK");
    EXPECT_EQ(plan.FinishedCount, 0);
    EXPECT_FALSE(Conv.BatchActive);
    ExpectCompleteWave(Dir + "T1.WAV", 3 * 1536);
    // The stop comes when the first frame is finished, so one frame of 1536 bytes is in the file.
    ExpectCompleteWave(Dir + "T2.WAV", 1536);
    EXPECT_FALSE(FileExists(Dir + "T3.WAV"));
}

TEST_F(BatchPlanTest, FailuresLeaveOrContinueAsTheFrontEndSays)
{
    // A WAVE file the reader refuses raises when its name is set.
    naxtest::WriteText(Dir + "BAD.WAV", "RIFF\x04\0\0\0JUNK");
    const std::string good = WriteTrack(Dir, "GOOD.TRK", SilentFrames(1));
    const std::vector<std::string> files = {Dir + "BAD.WAV", good};
    {
        TestPlan plan(Conv, UI);
        // The exception leaves Check at the first file, so GOOD.TRK is neither accepted nor
        // refused.
        EXPECT_THROW(plan.Check(files), ERiffException);
        EXPECT_EQ(plan.Events, std::vector<std::string>{"failed BAD.WAV"});
    }
    {
        TestPlan plan(Conv, UI);
        plan.ContinueAfterFailure = true;
        plan.Check(files);
        ASSERT_EQ(plan.Refusals().size(), 1u);
        EXPECT_EQ(plan.Refusals()[0].Kind, TRefusalKind::rkFailed);
        EXPECT_FALSE(plan.Refusals()[0].Reason.empty());
        ASSERT_EQ(plan.Runs().size(), 1u);
        // The failed file keeps its place in the numbering.
        EXPECT_EQ(plan.Runs()[0].Index, 1u);

        // An exception out of a run still ends the batch.
        plan.DuringRun = [] { throw Exception("run failed"); };
        // ContinueAfterFailure applies to the check phase only. BatchActive must be cleared on
        // this way out too, or later conversions would ask no questions.
        EXPECT_THROW(plan.RunAll(), Exception);
        EXPECT_FALSE(Conv.BatchActive);
    }
}

// A run carried out on a converter of its own gives the same output as on
// the plan's converter.
TEST_F(BatchPlanTest, ARunCanBeCarriedOutOnAnotherConvertor)
{
    const std::string track = WriteTrack(Dir, "T.TRK", SilentFrames(3));
    // At 22050 Hz a frame takes 192 mono samples, 384 bytes at 16 bits, so these 2304 bytes make
    // six frames.
    const std::string wave = WriteWave(Dir + "W.WAV", 1, 22050, 16, SineData(1, 22050, 16, 3 * 384 * 2));
    TestPlan plan(Conv, UI);
    Conv.SetEncoderMode(emAdaptive);
    plan.Check({track, wave});
    ASSERT_EQ(plan.Runs().size(), 2u);
    plan.RunAll();
    const std::vector<uint8_t> decoded = naxtest::ReadFile(Dir + "T.WAV");
    // T.TRK's fragment is already in the directory, so the encoder's output takes the next number;
    // the worker's encode below takes 3.
    const std::vector<uint8_t> encoded = naxtest::ReadFile(Dir + "AF000002.MPP");

    naxtest::RecordingUserInterface workerUI;
    TZelkConvertor worker(workerUI, {naxtest::CoefficientFile()});
    // Reports 1 TiB free, so the result doesn't depend on the disk the tests run on.
    worker.FreeBytesQuery = [](const std::string&) { return int64_t(1) << 40; };
    worker.BatchActive = true; // a worker's runs ask nothing
    // A copy with another output name, so that the first result stays in place for the comparison.
    TBatchRun decode = plan.Runs()[0];
    decode.Output = Dir + "T2.WAV";
    ASSERT_TRUE(plan.SetUpRun(worker, decode));
    worker.Decode();
    TBatchRun encode = plan.Runs()[1];
    encode.Output = Dir + "W2.TRK";
    ASSERT_TRUE(plan.SetUpRun(worker, encode));
    // The worker was never given this mode directly; it arrives with the run's setup.
    EXPECT_EQ(worker.GetEncoderMode(), emAdaptive);
    worker.Encode();
    EXPECT_TRUE(workerUI.Messages.empty());
    EXPECT_EQ(naxtest::ReadFile(Dir + "T2.WAV"), decoded);
    EXPECT_EQ(naxtest::ReadFile(Dir + "AF000003.MPP"), encoded);
}

// Asks the overwrite question in its own way: no box.
class OwnOverwriteUI : public naxtest::RecordingUserInterface {
public:
    // Answers without calling the base class, so no message box is recorded.
    TModalResult AskOverwrite(const std::string& fileName) override
    {
        Asked.push_back(fileName);
        return TModalResult::mrYes;
    }
    std::vector<std::string> Asked;
};

TEST(OverwriteQuestion, ReachesTheInterfaceWithTheFileName)
{
    const std::string dir = naxtest::MakeTempDir("overwrite");
    // A name that looks like the question's own text.
    const std::string out = dir + "Overwrite this?.WAV";
    naxtest::WriteText(out, "old");
    OwnOverwriteUI ui;
    TZelkConvertor conv(ui, {naxtest::CoefficientFile()});
    conv.FreeBytesQuery = [](const std::string&) { return int64_t(1) << 40; };
    conv.SetTrackName(WriteTrack(dir, "SONG.TRK", SilentFrames(1)));
    conv.SetWaveName(out);
    // With a yes, CheckDecode returns the output name.
    EXPECT_EQ(conv.CheckDecode(conv.TrackName()), out);
    EXPECT_EQ(ui.Asked, std::vector<std::string>{out});
    EXPECT_TRUE(ui.Messages.empty());

    // The default is the system's confirmation box.
    naxtest::RecordingUserInterface plain;
    plain.Answers = {TModalResult::mrYes};
    // The base implementation turns the question into a box, which takes the queued answer.
    EXPECT_EQ(static_cast<TUserInterface&>(plain).AskOverwrite(out), TModalResult::mrYes);
    ASSERT_EQ(plain.Messages.size(), 1u);
    EXPECT_EQ(plain.Messages[0].Text, OverwriteQuestion(out));
    EXPECT_EQ(plain.Messages[0].Type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(plain.Messages[0].Buttons, TMsgDlgButtons(mbYes | mbNo | mbCancel));
}

} // namespace
