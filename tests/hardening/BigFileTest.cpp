// Big files, made sparse so that they cost no disk space: WAVE files of
// more than 2 and 4 GiB, sample data that begins beyond 2 GiB, fragment
// frames beyond 4 GiB, and decodes whose output would pass the 4 GiB a
// WAVE file can hold, which are refused before the run (a FLAC output of
// them is not).
#include <filesystem>

#include <gtest/gtest.h>

#include "CliMessages.h"
#include "FlacOutput.h"
#include "engine/EngineMessages.h"
#include "HardeningSupport.h"
#include "cli/CliMessages.h"
#include "wave/RiffStream.h"

namespace fs = std::filesystem;
using namespace hardening;

namespace {

// A canonical WAVE header claiming `data` sample bytes; the file is made
// that long, sparse.
std::string SparseWave(const std::string& path, int channels, uint32_t rate, int bits, uint32_t data)
{
    std::vector<uint8_t> head = naxfuzz::CanonicalWave(channels, rate, bits, nullptr, 0);
    naxtest::Set32(head, 4, 36 + data);
    naxtest::Set32(head, 40, data);
    naxtest::WriteFile(path, head);
    fs::resize_file(path, 44 + uintmax_t(data));
    return path;
}

TEST(BigFiles, SparseWaveFilesOver2And4GiB)
{
    std::string dir = naxtest::MakeTempDir("bigwave");
    struct Case {
        int Channels;
        uint32_t Rate;
        int Bits;
        uint32_t Data;
        int32_t Frames;
    };
    const Case cases[] = {
        {2, 44100, 16, 0xC0000000u, 2097152},          // 3 GiB
        {2, 44100, 16, 0x80000000u, 1398101},          // 2 GiB: past the signed 32-bit range
        {2, 44100, 16, 0xFFFFFFD8u, 2796202},          // RIFF size 0xFFFFFFFC: the largest file, 4 GiB
        {1, 11025, 8, 0xFFFFFFD8u, 44739242},          // 96 bytes a frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Data) + " bytes");
        std::string wave = SparseWave(dir + "BIG.WAV", c.Channels, c.Rate, c.Bits, c.Data);
        RecordingConverter conv;
        conv.Conv.SetConvertorMode(nax::cmEncoding);
        conv.Conv.SetWaveName(wave);
        EXPECT_EQ(conv.Conv.WaveName(), wave);
        EXPECT_EQ(conv.Conv.FrameMax(), c.Frames);
        EXPECT_EQ(conv.Conv.SampleRate, c.Rate);
        EXPECT_TRUE(conv.UI.Messages.empty());
        {
            nax::TRiffStream w(wave, nax::fmOpenRead, conv.UI);
            EXPECT_EQ(w.DataSize(), c.Data);
        }
        naxtest::ProgramResult r = naxtest::Naxconv("--info BIG.WAV", dir);
        EXPECT_EQ(r.Code, 0) << r.Err;
        EXPECT_NE(r.Out.find("  data        " + std::to_string(c.Data) + " bytes\n"), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find("  NAX frames  " + std::to_string(c.Frames) + "\n"), std::string::npos) << r.Out;

        // The new track would need 420 bytes a frame: refused when the disk
        // holds less, the estimate made without 32-bit overflow.
        int64_t need = int64_t(c.Frames) * 420;
        conv.Conv.FreeBytesQuery = [need](const std::string&) { return need; };
        EXPECT_EQ(EncodeWith(conv, wave, dir + "BIG.TRK"), "");
        EXPECT_FALSE(conv.Started);
        EXPECT_EQ(conv.UI.Texts(), std::vector<std::string>{nax::EngineMessages::NotEnoughDriveSpace});
        EXPECT_FALSE(fs::exists(dir + "BIG.TRK"));
        fs::remove(wave);
    }
}

TEST(BigFiles, SampleDataBeyond2GiB)
{
    // A "junk" chunk of 2.5 GiB before the data chunk: the samples begin at
    // byte 2684354612, and are read from there.
    std::string dir = naxtest::MakeTempDir("bigoffset");
    std::vector<uint8_t> pcm = TonePcm(2, 44100, 16, 3);
    std::vector<uint8_t> head = naxfuzz::CanonicalWave(2, 44100, 16, nullptr, 0);
    head.resize(36); // RIFF, WAVE, fmt chunk
    const uint32_t junk = 0xA0000000u;
    for (uint8_t b : std::string("junk"))
        head.push_back(b);
    head.resize(head.size() + 4);
    naxtest::Set32(head, 40, junk);
    std::string wave = dir + "FAR.WAV";
    naxtest::WriteFile(wave, head);
    fs::resize_file(wave, 44 + uintmax_t(junk));
    std::vector<uint8_t> tail = {'d', 'a', 't', 'a', 0, 0, 0, 0};
    naxtest::Set32(tail, 4, static_cast<uint32_t>(pcm.size()));
    tail.insert(tail.end(), pcm.begin(), pcm.end());
    {
        FILE* f = std::fopen(wave.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), f), tail.size());
        std::fclose(f);
    }
    uintmax_t length = fs::file_size(wave);
    {
        FILE* f = std::fopen(wave.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        uint8_t size[4];
        auto v = static_cast<uint32_t>(length - 8);
        for (int i = 0; i < 4; ++i)
            size[i] = static_cast<uint8_t>(v >> (8 * i));
        std::fseek(f, 4, SEEK_SET);
        std::fwrite(size, 1, 4, f);
        std::fclose(f);
    }

    std::string nearDir = naxtest::MakeTempDir("bignear");
    std::string near = WriteToneWave(nearDir + "NEAR.WAV", 2, 44100, 16, 3);
    RecordingConverter a;
    ASSERT_EQ(EncodeWith(a, near, nearDir + "NEAR.TRK"), "");
    RecordingConverter b;
    ASSERT_EQ(EncodeWith(b, wave, dir + "FAR.TRK"), "");
    EXPECT_EQ(b.Conv.FrameMax(), 3);
    EXPECT_EQ(b.Frames, 3);
    EXPECT_EQ(FragmentFrames(dir), FragmentFrames(nearDir));
    fs::remove_all(dir); // sparse, but not to be copied about
}

TEST(BigFiles, FragmentFramesBeyond4GiB)
{
    // Frames 10300000 to 10300002 of a sparse fragment begin at byte
    // 4326000002, past 2^32.
    std::string dir = naxtest::MakeTempDir("bigfrag");
    std::string nearDir = naxtest::MakeTempDir("bigfrag-near");
    EncodeToneTrack(nearDir, "NEAR.TRK", 3);
    std::vector<uint8_t> frames = FragmentFrames(nearDir);
    const uint64_t start = 10300000;
    std::string fragment = dir + "AF000001.MPP";
    naxtest::WriteFile(fragment, {0x2C, 0x00});
    fs::resize_file(fragment, 2 + start * 420);
    {
        FILE* f = std::fopen(fragment.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(frames.data(), 1, frames.size(), f), frames.size());
        std::fclose(f);
    }
    naxtest::WriteText(dir + "FAR.TRK", naxtest::TrackText({{"AF000001", "3", std::to_string(start)}}));

    RecordingConverter near;
    ASSERT_EQ(DecodeWith(near, nearDir + "NEAR.TRK", nearDir + "NEAR.WAV"), "");
    RecordingConverter far;
    ASSERT_EQ(DecodeWith(far, dir + "FAR.TRK", dir + "FAR.WAV"), "");
    EXPECT_EQ(far.Conv.FrameMax(), 3);
    EXPECT_EQ(WaveData(dir + "FAR.WAV"), WaveData(nearDir + "NEAR.WAV"));
    EXPECT_TRUE(far.UI.Messages.empty());
    fs::remove_all(dir);
}

TEST(BigFiles, ADecodeOutputOver4GiBIsRefusedBeforeTheRun)
{
    // One stored frame and silence: 2796202 frames of 1536 bytes fill a
    // WAVE file to the byte it can hold, one frame more does not fit.
    std::string dir = naxtest::MakeTempDir("big4g");
    EncodeToneTrack(dir, "ONE.TRK", 1);
    naxtest::WriteText(dir + "FITS.TRK", naxtest::TrackText({{"AF000001", "1"}, {"", "2796201"}}));
    naxtest::WriteText(dir + "OVER.TRK", naxtest::TrackText({{"AF000001", "1"}, {"", "2796202"}}));

    naxtest::ProgramResult r = naxtest::Naxconv("-q OVER.TRK", dir);
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find(std::string("Warning: OVER.TRK: ") + nax::EngineMessages::WaveTooLarge), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out, nax::CliMessages::NotConverted("OVER.TRK") + "\n");
    EXPECT_FALSE(fs::exists(dir + "OVER.WAV"));

    RecordingConverter c;
    EXPECT_EQ(DecodeWith(c, dir + "OVER.TRK", dir + "OVER.WAV"), "");
    EXPECT_EQ(c.Conv.FrameMax(), 2796203);
    EXPECT_FALSE(c.Started);
    EXPECT_EQ(c.UI.Texts(), std::vector<std::string>{nax::EngineMessages::WaveTooLarge});
    EXPECT_FALSE(fs::exists(dir + "OVER.WAV"));

    // The frame less fits, and so does the longer track as 8-bit mono: both
    // start (and are stopped at once).
    c.UI.Messages.clear();
    c.UI.OnProcessMessages = [&c] {
        if (c.Conv.State() == nax::stDecoding && c.Conv.Processed() == 3)
            c.Conv.AbortRun();
    };
    EXPECT_EQ(DecodeWith(c, dir + "FITS.TRK", dir + "FITS.WAV"), "");
    EXPECT_TRUE(c.Started);
    EXPECT_EQ(WaveData(dir + "FITS.WAV").size(), 2u * 1536);
    EXPECT_EQ(DecodeWith(c, dir + "OVER.TRK", dir + "OVER.WAV", 1, 8), "");
    EXPECT_TRUE(c.Started);
    EXPECT_EQ(WaveData(dir + "OVER.WAV").size(), 2u * 384);
    EXPECT_TRUE(c.UI.Messages.empty());
}

TEST(BigFiles, ADecodeToFlacOver4GiBRuns)
{
    std::string dir = naxtest::MakeTempDir("big4g-flac");
    EncodeToneTrack(dir, "ONE.TRK", 1);
    naxtest::WriteText(dir + "OVER.TRK", naxtest::TrackText({{"AF000001", "1"}, {"", "2796202"}}));

    // naxconv's warning for the WAVE output names the way out.
    naxtest::ProgramResult r = naxtest::Naxconv("-q OVER.TRK", dir);
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find(std::string("Warning: OVER.TRK: ") + nax::EngineMessages::WaveTooLarge + "\n" +
                         nax::CliMessages::FlacHasNoSizeLimit + "\n"),
              std::string::npos)
        << r.Err;

    // To FLAC the same track starts (and is stopped after two frames), on
    // one thread and on several; the disk counts as large enough.
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        RecordingConverter c;
        nax::UseFlacOutputs(c.Conv);
        c.Conv.Workers = workers;
        c.Conv.FreeBytesQuery = [](const std::string&) { return int64_t(1) << 50; };
        c.UI.OnProcessMessages = [&c] {
            if (c.Conv.State() == nax::stDecoding && c.Conv.Processed() == 3)
                c.Conv.AbortRun();
        };
        EXPECT_EQ(DecodeWith(c, dir + "OVER.TRK", dir + "OVER.flac"), "");
        EXPECT_TRUE(c.Started);
        EXPECT_EQ(c.Frames, 2);
        EXPECT_TRUE(c.UI.Messages.empty());
        ASSERT_TRUE(fs::exists(dir + "OVER.flac"));
        if (naxtest::HaveProgram("metaflac")) {
            std::string samples;
            naxtest::Run("metaflac --show-total-samples " + naxtest::Quote(dir + "OVER.flac"), &samples);
            EXPECT_EQ(samples, "768\n");
        }
        fs::remove(dir + "OVER.flac");
    }
}

} // namespace
