// Read failures during a run: a fragment that shrinks or disappears after
// the track was checked, a WAVE file truncated after it was selected. The
// files change between two frames, from the converter's message processing.
// The run must end at that point, in stStop, with a complete output holding
// exactly the frames converted before it.
#include <filesystem>

#include <gtest/gtest.h>

#include "HardeningSupport.h"
#include "coding/CodingMessages.h"
#include "track/TrackMessages.h"
#include "wave/WaveMessages.h"

namespace fs = std::filesystem;
using namespace hardening;

namespace {

class ReadFailure : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = naxtest::MakeTempDir("readfail");
        Out = naxtest::MakeTempDir("readfail-out");
        // 400 frames a fragment: the first is cut at frame 300, well beyond
        // what the file stream reads ahead when the run is at frame 11.
        EncodeToneTrack(Dir, "A.TRK", 400);
        EncodeToneTrack(Dir, "B.TRK", 400);
        naxtest::WriteText(Dir + "T.TRK", naxtest::TrackText({{"AF000001", "400"}, {"AF000002", "400"}}));
        RecordingConverter whole;
        EXPECT_EQ(DecodeWith(whole, Dir + "T.TRK", Out + "WHOLE.WAV"), "");
        All = WaveData(Out + "WHOLE.WAV");
        EXPECT_EQ(All.size(), 800u * 1536);
    }

    // The WAVE file holds the first frames of the whole run, exactly.
    void ExpectFirstFrames(const std::string& wave, size_t frames)
    {
        std::vector<uint8_t> d = WaveData(wave);
        ASSERT_EQ(d.size(), frames * 1536);
        EXPECT_TRUE(std::equal(d.begin(), d.end(), All.begin()));
    }

    std::string Dir;
    std::string Out;
    std::vector<uint8_t> All;
};

TEST_F(ReadFailure, AFragmentChangesDuringADecode)
{
    struct Case {
        const char* Name;
        std::function<void(const std::string& dir)> Change;
        int32_t Frames;      // frames converted
        const char* Error;   // exception that ends the run, or ""
        int32_t BrokenAt;    // frame the run broke off at, 0 when it reached the end
        const char* Box;     // message box shown (its text about the second fragment), or ""
    };
    const Case cases[] = {
        {"first fragment cut between two frames",
         [](const std::string& d) { fs::resize_file(d + "AF000001.MPP", 2 + 300 * 420); }, 300, "", 301, ""},
        {"first fragment cut inside a frame",
         [](const std::string& d) { fs::resize_file(d + "AF000001.MPP", 2 + 300 * 420 + 100); }, 300,
         nax::CodingMessages::InvalidFrameRead, 0, ""},
        // The file stays readable through the open handle.
        {"first fragment deleted while read", [](const std::string& d) { fs::remove(d + "AF000001.MPP"); }, 800, "",
         0, ""},
        {"second fragment deleted", [](const std::string& d) { fs::remove(d + "AF000002.MPP"); }, 400, "", 401,
         nax::TrackMessages::CannotOpenTrackData},
        {"second fragment cut", [](const std::string& d) { fs::resize_file(d + "AF000002.MPP", 2 + 420); }, 400, "",
         401, nax::TrackMessages::NotEnoughDataInFile},
        {"second fragment made a directory",
         [](const std::string& d) {
             fs::remove(d + "AF000002.MPP");
             fs::create_directory(d + "AF000002.MPP");
         },
         400, "", 401, nax::TrackMessages::CannotOpenTrackData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string dir = naxtest::MakeTempDir("readfail-case");
        for (const char* f : {"T.TRK", "AF000001.MPP", "AF000002.MPP"})
            fs::copy_file(Dir + f, dir + f);
        RecordingConverter conv;
        bool changed = false;
        conv.UI.OnProcessMessages = [&] {
            if (!changed && conv.Conv.State() == nax::stDecoding && conv.Conv.Processed() == 11) {
                changed = true;
                c.Change(dir);
            }
        };
        int fds = OpenFileDescriptors();
        EXPECT_EQ(DecodeWith(conv, dir + "T.TRK", dir + "OUT.WAV"), c.Error);
        EXPECT_EQ(OpenFileDescriptors(), fds) << "a file left open";
        EXPECT_TRUE(changed);
        EXPECT_EQ(conv.Conv.State(), nax::stStop);
        EXPECT_EQ(conv.Frames, c.Frames);
        EXPECT_EQ(conv.Conv.LastRunBrokenAt, c.BrokenAt);
        ExpectFirstFrames(dir + "OUT.WAV", static_cast<size_t>(c.Frames));
        if (*c.Box) {
            EXPECT_EQ(conv.UI.Texts(), std::vector<std::string>{nax::FormatMessage(c.Box, dir + "AF000002.MPP")});
        } else {
            EXPECT_TRUE(conv.UI.Messages.empty()) << conv.UI.Messages[0].Text;
        }
    }
}

// The same through naxconv: a fragment deleted between the check of the
// batch and the run of its file.
TEST_F(ReadFailure, NaxconvOnAFragmentLostBeforeTheRun)
{
    fs::remove(Dir + "AF000002.MPP");
    naxtest::ProgramResult r = naxtest::Naxconv("-q -o " + naxtest::Quote(Out + "T.WAV") + " T.TRK", Dir);
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find(nax::FormatMessage(nax::TrackMessages::MissingDataFile, Dir + "AF000002.MPP")), std::string::npos)
        << r.Err;
    EXPECT_FALSE(fs::exists(Out + "T.WAV"));
}

TEST_F(ReadFailure, AWaveFileTruncatedAfterSelection)
{
    struct Case {
        int Channels;
        uint32_t Rate;
        int Bits;
    };
    for (const Case& f : {Case{2, 44100, 16}, Case{1, 11025, 8}, Case{2, 22050, 8}}) {
        SCOPED_TRACE(std::to_string(f.Channels) + " channels, " + std::to_string(f.Rate) + " Hz, " +
                     std::to_string(f.Bits) + " bits");
        std::string dir = naxtest::MakeTempDir("wavecut");
        std::string wave = WriteToneWave(dir + "TAKE.WAV", f.Channels, f.Rate, f.Bits, 20);
        uint32_t perFrame = 1536 / (44100 / f.Rate) / (f.Bits == 8 ? 2 : 1) / (f.Channels == 1 ? 2 : 1);

        // What the first 8 frames make when nothing goes wrong.
        std::string first = WriteToneWave(Out + "FIRST.WAV", f.Channels, f.Rate, f.Bits, 8);
        RecordingConverter ref;
        ref.Conv.BatchActive = true;
        ASSERT_EQ(EncodeWith(ref, first, Out + "FIRST.TRK"), "");
        std::vector<uint8_t> expected = FragmentFrames(Out);
        for (const char* f2 : {"FIRST.TRK", "AF000001.MPP", "AF000001.LVL"})
            fs::remove(Out + f2);

        RecordingConverter conv;
        conv.Conv.SetConvertorMode(nax::cmEncoding);
        conv.Conv.SetWaveName(wave);
        conv.Conv.SetTrackName(dir + "TAKE.TRK");
        ASSERT_EQ(conv.Conv.FrameMax(), 20);
        // Cut inside frame 9 after the selection, before the run.
        fs::resize_file(wave, 44 + 8 * perFrame + perFrame / 2);
        // Frame 9 is read short (the rest is silence), which closes the WAVE
        // stream; frame 10's read then shows "File not open for reading!",
        // the stream answers no format, and the run ends there with the 9
        // frames written.
        int fds = OpenFileDescriptors();
        std::string error;
        try {
            conv.Conv.Encode();
        } catch (const nax::Exception& e) {
            error = e.Message;
        }
        EXPECT_EQ(error, nax::WaveMessages::UnsupportedType);
        EXPECT_EQ(OpenFileDescriptors(), fds) << "a file left open";
        EXPECT_EQ(conv.Conv.State(), nax::stStop);
        EXPECT_EQ(conv.Frames, 9);
        EXPECT_EQ(CheckWrittenTrack(dir + "TAKE.TRK"), 9);
        std::vector<uint8_t> got = FragmentFrames(dir);
        got.resize(expected.size());
        EXPECT_EQ(got, expected) << "the whole frames before the cut differ";
        EXPECT_EQ(conv.UI.Texts(), std::vector<std::string>{nax::WaveMessages::NotOpenForReading});
    }
}

} // namespace
