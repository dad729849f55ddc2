// Reading WAVE files: the chunk walk, its checks in their order, the
// queries, the frame count and the reads.
#include <gtest/gtest.h>

#include <filesystem>

#include "WaveFixtures.h"
#include "platform/Exceptions.h"
#include "platform/FileStream.h"
#include "wave/RiffStream.h"
#include "wave/WaveMessages.h"
#include "platform/PlatformMessages.h"

using namespace nax;
using namespace wavetest;

namespace {

class RiffReadTest : public ::testing::Test {
protected:
    std::string Dir = naxtest::MakeTempDir("riffread");
    naxtest::RecordingUserInterface UI;

    std::string Put(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        naxtest::WriteFile(Dir + name, bytes);
        return Dir + name;
    }
};

struct Refused {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::string Message; // %s stands for the bare file name
};

std::string WithName(std::string message, const std::string& name)
{
    auto at = message.find("%s");
    if (at != std::string::npos)
        message.replace(at, 2, name);
    return message;
}

TEST_F(RiffReadTest, RefusedLayoutsFailWithTheirMessageInTheOrderOfTheChecks)
{
    const Chunk fmt = Fmt(2, 44100, 16);
    const std::vector<uint8_t> riffOnly = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V'};
    std::vector<uint8_t> shortFmt = RiffBytes({fmt}, 4 + 8 + 16);
    shortFmt.resize(12 + 8 + 10); // the file ends inside the format record

    const Refused cases[] = {
        {"THREE.WAV", {'R', 'I', 'F'}, " %s is not a .WAV file"},
        {"EMPTY.WAV", {}, " %s is not a .WAV file"},
        {"RIFX.WAV", RiffBytes({fmt, Data(16)}), ""}, // first byte changed below
        {"AVI.WAV", RiffBytes({fmt, Data(16)}, std::nullopt, "AVI "), "RIFF file %s contains no WAVE Chunk"},
        {"NOFORM.WAV", riffOnly, "RIFF file %s contains no WAVE Chunk"},
        // 17 bytes are neither the record nor the record with its extension size.
        {"FMT17.WAV", RiffBytes({{"fmt ", FmtBody(1, 2, 44100, 16, 17)}, Data(16)}),
         nax::WaveMessages::FormatTooBig},
        // A longer record is read; its tag still decides.
        {"FMT18T3.WAV", RiffBytes({{"fmt ", FmtBody(3, 2, 44100, 16, 18)}, Data(16)}),
         nax::WaveMessages::UnknownFormat},
        // The extensible record counts as PCM only with PCM's sub-format and
        // every bit of its container valid.
        {"EXTFLOAT.WAV", RiffBytes({{"fmt ", ExtensibleBody(2, 44100, 32, 32, 3)}, Data(16)}),
         nax::WaveMessages::UnknownFormat},
        {"EXT20OF24.WAV", RiffBytes({{"fmt ", ExtensibleBody(2, 44100, 24, 20)}, Data(18)}),
         nax::WaveMessages::UnknownFormat},
        {"EXT12OF16.WAV", RiffBytes({{"fmt ", ExtensibleBody(2, 44100, 16, 12)}, Data(16)}),
         nax::WaveMessages::UnknownFormat},
        {"EXTCUT.WAV", RiffBytes({{"fmt ", [] {
                                       std::vector<uint8_t> b = ExtensibleBody(2, 44100, 16, 16);
                                       b.resize(24);
                                       return b;
                                   }()},
                                  Data(16)}),
         nax::WaveMessages::UnknownFormat},
        {"EXT48K.WAV", RiffBytes({{"fmt ", ExtensibleBody(2, 48000, 16, 16)}, Data(16)}),
         nax::WaveMessages::UnsupportedRate},
        // Extensible PCM of a layout the sample reader does not take.
        {"EXT24.WAV", RiffBytes({{"fmt ", ExtensibleBody(2, 44100, 24, 24)}, Data(18)}), nax::WaveMessages::UnsupportedType},
        {"EXTC6.WAV", RiffBytes({{"fmt ", ExtensibleBody(6, 44100, 16, 16)}, Data(24)}), nax::WaveMessages::UnsupportedType},
        // RF64 keeps the checks: its ds64 sizes may not reach past the file's RIFF chunk either.
        {"RF64LONG.WAV", Rf64Bytes({fmt, Data(16)}, std::nullopt, 1000), nax::WaveMessages::CorruptedData},
        {"RF64R48.WAV", Rf64Bytes({Fmt(2, 48000, 16), Data(16)}), nax::WaveMessages::UnsupportedRate},
        {"FMTSHORT.WAV", shortFmt, nax::WaveMessages::CannotReadFormat},
        {"FLOAT.WAV", RiffBytes({Fmt(2, 44100, 32, 3), Data(16)}), nax::WaveMessages::UnknownFormat},
        // The tag comes before the rate.
        {"FLOAT48.WAV", RiffBytes({Fmt(2, 48000, 32, 3), Data(16)}), nax::WaveMessages::UnknownFormat},
        {"R48000.WAV", RiffBytes({Fmt(2, 48000, 16), Data(16)}), nax::WaveMessages::UnsupportedRate},
        {"R8000.WAV", RiffBytes({Fmt(1, 8000, 8), Data(16)}), nax::WaveMessages::UnsupportedRate},
        // The rate comes before the channels and bits.
        {"R48C3.WAV", RiffBytes({Fmt(3, 48000, 16), Data(16)}), nax::WaveMessages::UnsupportedRate},
        {"DATALONG.WAV", RiffBytes({fmt, {"data", Data(16).Body, 17}}), nax::WaveMessages::CorruptedData},
        {"FMTLONG.WAV", RiffBytes({fmt, Data(16)}, 4 + 8 + 15), nax::WaveMessages::CorruptedData},
        // A chunk found after the RIFF chunk's end.
        {"AFTER.WAV", RiffBytes({fmt, Data(16)}, 4 + 8 + 16), nax::WaveMessages::CorruptedData},
        // Odd size: the pad byte is not counted by the check, the size is.
        {"JUNKLONG.WAV", RiffBytes({{"junk", {1, 2, 3}, 4}, fmt, Data(16)}, 4 + 8 + 3),
         nax::WaveMessages::CorruptedData},
        // Only 1 or 2 channels of 8 or 16 bits are read.
        {"C3.WAV", RiffBytes({Fmt(3, 44100, 16), Data(18)}), nax::WaveMessages::UnsupportedType},
        {"C0.WAV", RiffBytes({Fmt(0, 44100, 16), Data(16)}), nax::WaveMessages::UnsupportedType},
        // No format chunk before the data: every format field is zero.
        {"DATAFIRST.WAV", RiffBytes({Data(16), Fmt(2, 44100, 16)}), nax::WaveMessages::UnsupportedType},
        {"B24.WAV", RiffBytes({Fmt(2, 44100, 24), Data(18)}), nax::WaveMessages::UnsupportedType},
        {"B12.WAV", RiffBytes({Fmt(1, 22050, 12), Data(16)}), nax::WaveMessages::UnsupportedType},
        // A 14-byte record passes the format checks but carries no bits per sample.
        {"FMT14.WAV", RiffBytes({{"fmt ", FmtBody(1, 2, 44100, 16, 14)}, Data(16)}), nax::WaveMessages::UnsupportedType},
    };
    for (const Refused& c : cases) {
        std::vector<uint8_t> bytes = c.Bytes;
        std::string message = c.Message;
        if (std::string(c.Name) == "RIFX.WAV") {
            bytes[3] = 'X';
            message = " %s is not a .WAV file";
        }
        const std::string path = Put(c.Name, bytes);
        try {
            TRiffStream wave(path, fmOpenRead, UI);
            ADD_FAILURE() << c.Name << " was accepted";
        } catch (const ERiffException& e) {
            EXPECT_EQ(e.Message, WithName(message, c.Name)) << c.Name;
        }
    }
    EXPECT_TRUE(UI.Messages.empty());
}

TEST_F(RiffReadTest, AFileThatCannotBeOpenedGivesThePlatformsOpenError)
{
    std::filesystem::create_directory(Dir + "SUB.WAV");
    for (const std::string& path : {Dir + "MISSING.WAV", Dir + "SUB.WAV"}) {
        try {
            TRiffStream wave(path, fmOpenRead, UI);
            ADD_FAILURE() << path << " was accepted";
        } catch (const ERiffException& e) {
            ADD_FAILURE() << "ERiffException " << e.Message;
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message, nax::FormatMessage(nax::PlatformMessages::CannotOpenFile, path));
        }
    }
}

struct Accepted {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool Open;
    int32_t Channels, Rate, Bits;
    uint32_t DataSize;
    int32_t Frames;
};

TEST_F(RiffReadTest, AcceptedLayoutsOpenAtTheFirstSampleByteOrStayNotOpen)
{
    const Chunk fmt = Fmt(2, 44100, 16);
    const Chunk data = Data(1536 * 2 + 4, 9);
    std::vector<uint8_t> cutHeader = RiffBytes({fmt}, 4 + 24 + 8 + 100);
    cutHeader.insert(cutHeader.end(), {'d', 'a', 't', 'a', 100}); // 5 bytes of a header

    const Accepted cases[] = {
        {"PLAIN.WAV", RiffBytes({fmt, data}), true, 2, 44100, 16, 3076, 2},
        {"FACT.WAV", RiffBytes({fmt, {"fact", {0x01, 0x03, 0, 0}}, data}), true, 2, 44100, 16, 3076, 2},
        // Odd chunks are followed by their pad byte.
        {"ODD.WAV", RiffBytes({{"junk", {1, 2, 3}}, fmt, {"odd ", {5}}, data}), true, 2, 44100, 16, 3076, 2},
        // A LIST chunk of tags before the data is skipped like any other.
        {"LIST.WAV", RiffBytes({fmt, Typed("LIST", "INFO", {'I', 'C', 'M', 'T', 2, 0, 0, 0, 'h', 0}), data}), true,
         2, 44100, 16, 3076, 2},
        {"LISTFIRST.WAV", RiffBytes({Typed("LIST", "INFO"), fmt, data}), true, 2, 44100, 16, 3076, 2},
        // A chunk after the "data" chunk is never looked at.
        {"LISTAFTER.WAV", RiffBytes({fmt, data, Typed("LIST", "INFO", {1, 2})}), true, 2, 44100, 16, 3076, 2},
        {"NODATA.WAV", RiffBytes({fmt}), false, 0, 0, 0, 0, 0},
        {"CUTHEAD.WAV", cutHeader, false, 0, 0, 0, 0, 0},
        {"FMT14END.WAV", RiffBytes({{"fmt ", FmtBody(1, 2, 44100, 16, 14)}}), false, 0, 0, 0, 0, 0},
        // The data chunk ending exactly at the RIFF chunk's end, its pad byte outside it.
        {"EDGE.WAV", RiffBytes({fmt, Data(17, 9)}, 4 + 24 + 8 + 17), true, 2, 44100, 16, 17, 0},
        {"M8.WAV", RiffBytes({Fmt(1, 11025, 8), Data(96 * 3 + 95, 9)}), true, 1, 11025, 8, 383, 3},
        // A format record with an extension (its size field, and more bytes).
        {"FMT18.WAV", RiffBytes({{"fmt ", FmtBody(1, 2, 44100, 16, 18)}, data}), true, 2, 44100, 16, 3076, 2},
        {"FMT22.WAV", RiffBytes({{"fmt ", [] {
                                      std::vector<uint8_t> b = FmtBody(1, 1, 22050, 8, 22);
                                      b[16] = 4;
                                      return b;
                                  }()},
                                 data}),
         true, 1, 22050, 8, 3076, 16},
        {"EXT16.WAV", RiffBytes({{"fmt ", ExtensibleBody(2, 44100, 16, 16)}, data}), true, 2, 44100, 16, 3076, 2},
        {"EXT8M.WAV", RiffBytes({{"fmt ", ExtensibleBody(1, 11025, 8, 8)}, {"fact", {1, 0, 0, 0}}, data}), true, 1,
         11025, 8, 3076, 32},
        // Sizes a writer that cannot seek back leaves: the data is the bytes the file holds.
        {"STREAMED.WAV", RiffBytes({fmt, {"data", data.Body, 0xFFFFFFFFu}}, 0xFFFFFFFFu), true, 2, 44100, 16, 3076, 2},
        {"STREAMDATA.WAV", RiffBytes({fmt, {"data", data.Body, 0xFFFFFFFFu}}), true, 2, 44100, 16, 3076, 2},
        {"ZERODATA.WAV", RiffBytes({fmt, {"data", data.Body, 0}}, 4 + 24 + 8), true, 2, 44100, 16, 3076, 2},
        {"EMPTYDATA.WAV", RiffBytes({fmt, {"data", {}}}), true, 2, 44100, 16, 0, 0},
        // RF64: the sizes stand in the ds64 chunk, or are unknown when streamed.
        {"RF64.WAV", Rf64Bytes({fmt, {"LIST", Typed("LIST", "INFO").Body}, data}), true, 2, 44100, 16, 3076, 2},
        {"RF64PIPE.WAV", Rf64Bytes({fmt, data}, 0, 0), true, 2, 44100, 16, 3076, 2},
        {"RF64SMALL.WAV", Rf64Bytes({fmt, {"data", data.Body, 3076}}), true, 2, 44100, 16, 3076, 2},
        {"RF64EXT.WAV", Rf64Bytes({{"fmt ", ExtensibleBody(1, 22050, 16, 16)}, data}), true, 1, 22050, 16, 3076, 8},
        // A RIFF chunk of another form before the WAVE chunk is skipped.
        {"TWO.WAV", [&] {
             std::vector<uint8_t> b = RiffBytes({{"abcd", {1, 2}}}, std::nullopt, "AVI ");
             std::vector<uint8_t> w = RiffBytes({fmt, data});
             b.insert(b.end(), w.begin(), w.end());
             return b;
         }(),
         true, 2, 44100, 16, 3076, 2},
    };
    for (const Accepted& c : cases) {
        const std::string path = Put(c.Name, c.Bytes);
        TRiffStream wave(path, fmOpenRead, UI);
        EXPECT_EQ(wave.IsOpen(), c.Open) << c.Name;
        EXPECT_EQ(wave.Channels(), c.Channels) << c.Name;
        EXPECT_EQ(wave.SampleRate(), c.Rate) << c.Name;
        EXPECT_EQ(wave.BitsPerSample(), c.Bits) << c.Name;
        EXPECT_EQ(wave.DataSize(), c.DataSize) << c.Name;
        EXPECT_EQ(wave.FrameCount(), c.Frames) << c.Name;
        if (c.Open && c.DataSize >= 4) {
            // The file position is the first sample byte.
            uint8_t first[4] = {};
            EXPECT_EQ(wave.Read(first, 4), 4) << c.Name;
            EXPECT_EQ(first[0], 9) << c.Name;
            EXPECT_EQ(first[1], static_cast<uint8_t>(first[0] + 7)) << c.Name;
        }
    }
    EXPECT_TRUE(UI.Messages.empty());
}

TEST_F(RiffReadTest, AFileCutShortCountsOnlyTheSampleBytesItHolds)
{
    std::vector<uint8_t> bytes = RiffBytes({Fmt(2, 44100, 16), Data(1536 * 3, 9)});
    bytes.resize(bytes.size() - 1536 - 100); // the data chunk still declares 4608 bytes
    TRiffStream wave(Put("CUT.WAV", bytes), fmOpenRead, UI);
    ASSERT_TRUE(wave.IsOpen());
    EXPECT_EQ(wave.DataSize(), 1536u * 2 - 100);
    EXPECT_EQ(wave.FrameCount(), 1);
}

TEST_F(RiffReadTest, AStreamThatIsNotOpenShowsTheMessageBoxOnRead)
{
    const std::string path = Put("NODATA.WAV", RiffBytes({Fmt(2, 44100, 16), Typed("LIST", "INFO")}));
    TRiffStream wave(path, fmOpenRead, UI);
    ASSERT_FALSE(wave.IsOpen());
    uint8_t buf[1536];
    EXPECT_EQ(wave.Read(buf, 1536), 0);
    ASSERT_EQ(UI.Messages.size(), 1u);
    EXPECT_EQ(UI.Messages[0].Text, nax::WaveMessages::NotOpenForReading);
    EXPECT_EQ(UI.Messages[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(UI.Messages[0].Buttons, static_cast<TMsgDlgButtons>(mbOK));
}

TEST_F(RiffReadTest, AShortReadReturnsWhatItGotAndTheStreamIsNotOpenAfterwards)
{
    const Chunk data = Data(1000, 3);
    const std::string path = Put("SHORT.WAV", RiffBytes({Fmt(2, 44100, 16), data}));
    TRiffStream wave(path, fmOpenRead, UI);
    std::vector<uint8_t> got(1536, 0xEE);
    EXPECT_EQ(wave.Read(got.data(), 600), 600);
    EXPECT_TRUE(wave.IsOpen());
    EXPECT_EQ(wave.Read(got.data() + 600, 600), 400);
    EXPECT_TRUE(std::equal(data.Body.begin(), data.Body.end(), got.begin()));
    EXPECT_FALSE(wave.IsOpen());
    EXPECT_TRUE(UI.Messages.empty());
    EXPECT_EQ(wave.DataSize(), 0u);
    EXPECT_EQ(wave.Channels(), 0);
    EXPECT_EQ(wave.Read(got.data(), 10), 0);
    EXPECT_EQ(wave.Read(got.data(), 10), 0);
    EXPECT_EQ(UI.Texts(), (std::vector<std::string>{nax::WaveMessages::NotOpenForReading, nax::WaveMessages::NotOpenForReading}));
}

TEST_F(RiffReadTest, ReadsPassTheIoBufferInPiecesOfAnySize)
{
    // Far more than the 40000-byte buffer, read in the converter's pieces
    // and in pieces that do not divide it, one of them larger than the buffer.
    const Chunk data = {"data", Pattern(200003)};
    const std::string path = Put("LONG.WAV", RiffBytes({{"junk", Pattern(39999, 2)}, Fmt(2, 44100, 16), data}));
    TRiffStream wave(path, fmOpenRead, UI);
    ASSERT_TRUE(wave.IsOpen());
    std::vector<uint8_t> got(data.Body.size());
    size_t at = 0;
    const int32_t pieces[] = {1536, 768, 1, 45000, 1535, 39999};
    for (int i = 0; at < got.size(); ++i) {
        int32_t want = static_cast<int32_t>(std::min<size_t>(pieces[i % 6], got.size() - at));
        ASSERT_EQ(wave.Read(got.data() + at, want), want);
        at += static_cast<size_t>(want);
    }
    EXPECT_EQ(got, data.Body);
}

struct FrameCase {
    uint16_t Channels;
    uint32_t Rate;
    uint16_t Bits;
    size_t DataBytes;
    int32_t Frames;
};

TEST_F(RiffReadTest, FrameCountIsTheWholeFramesOf384SamplesAt44100Hz)
{
    const FrameCase cases[] = {
        {2, 44100, 16, 1000000, 651}, {2, 44100, 16, 1536, 1}, {2, 44100, 16, 1535, 0},
        {2, 22050, 16, 768 * 5, 5},   {2, 11025, 16, 384 * 7, 7}, {1, 22050, 8, 192 * 3, 3},
        {1, 11025, 8, 96 * 4 + 95, 4}, {1, 44100, 16, 768 * 2, 2}, {2, 44100, 8, 767, 0},
        {1, 44100, 8, 384, 1},        {2, 11025, 8, 192 * 9, 9},
    };
    for (const FrameCase& c : cases) {
        const std::string path =
            Put("F.WAV", RiffBytes({Fmt(c.Channels, c.Rate, c.Bits), {"data", std::vector<uint8_t>(c.DataBytes)}}));
        TRiffStream wave(path, fmOpenRead, UI);
        EXPECT_EQ(wave.FrameCount(), c.Frames) << c.Channels << " " << c.Rate << " " << c.Bits << " " << c.DataBytes;
    }
}

// ------------------------------------------------------------ big files

// A header for a data chunk of dataSize bytes (the RIFF size as given), then
// a hole up to the declared end of the data.
std::string SparseWave(const std::string& path, uint32_t riffSize, uint32_t dataSize)
{
    std::vector<uint8_t> head = RiffBytes({Fmt(2, 44100, 16)}, riffSize);
    PutId(head, "data");
    Put32(head, dataSize);
    naxtest::WriteFile(path, head);
    std::filesystem::resize_file(path, head.size() + dataSize);
    return path;
}

TEST_F(RiffReadTest, FilesOf2To4GiBAreReadWithTheirFrameCount)
{
    struct Big {
        uint32_t Riff, Data;
        bool Corrupted;
    };
    const Big cases[] = {
        {36 + 0x80000000u, 0x80000000u, false}, // 2 GiB: past a signed 32-bit comparison
        {36 + 0xC0000600u, 0xC0000600u, false}, // 3 GiB
        {0xFFFFFFFEu, 0xFFFFFFFEu - 36, false}, // the largest data chunk a RIFF size holds
        {0xFFFFFFFEu, 0xFFFFFFFEu - 36 + 1, true}, // one byte past the RIFF chunk
    };
    for (const Big& c : cases) {
        const std::string path = SparseWave(Dir + "BIG.WAV", c.Riff, c.Data);
        if (c.Corrupted) {
            try {
                TRiffStream wave(path, fmOpenRead, UI);
                ADD_FAILURE() << c.Data << " accepted";
            } catch (const ERiffException& e) {
                EXPECT_EQ(e.Message, nax::WaveMessages::CorruptedData);
            }
        } else {
            TRiffStream wave(path, fmOpenRead, UI);
            ASSERT_TRUE(wave.IsOpen()) << c.Data;
            EXPECT_EQ(wave.DataSize(), c.Data);
            EXPECT_EQ(wave.FrameCount(), static_cast<int32_t>(c.Data / 1536u));
            uint8_t first[1536];
            EXPECT_EQ(wave.Read(first, 1536), 1536);
        }
        std::filesystem::remove(path);
    }
}

TEST_F(RiffReadTest, RF64AndStreamedFilesPast4GiBCountAllTheirFrames)
{
    const uint64_t data = 0x100000000ull + 1536 * 3 + 100; // past what 32 bits hold
    struct Big {
        const char* Name;
        std::vector<uint8_t> Head; // up to the first sample byte
    };
    std::vector<uint8_t> rf64 = Rf64Bytes({Fmt(2, 44100, 16), {"data", {}, 0xFFFFFFFFu}}, 4 + 36 + 24 + 8 + data, data);
    std::vector<uint8_t> streamed = RiffBytes({Fmt(2, 44100, 16), {"data", {}, 0xFFFFFFFFu}}, 0xFFFFFFFFu);
    const Big cases[] = {{"BIG64.WAV", rf64}, {"BIGPIPE.WAV", streamed}};
    for (const Big& c : cases) {
        const std::string path = Dir + c.Name;
        naxtest::WriteFile(path, c.Head);
        std::filesystem::resize_file(path, c.Head.size() + data);
        {
            TRiffStream wave(path, fmOpenRead, UI);
            ASSERT_TRUE(wave.IsOpen()) << c.Name;
            EXPECT_EQ(wave.DataSize(), data) << c.Name;
            EXPECT_EQ(wave.FrameCount(), static_cast<int32_t>(data / 1536)) << c.Name;
            uint8_t first[1536];
            EXPECT_EQ(wave.Read(first, 1536), 1536);
        }
        std::filesystem::remove(path);
    }
}

TEST_F(RiffReadTest, AChunkOfMoreThan2GiBIsSkippedToTheDataBehindIt)
{
    const uint32_t junk = 0x90000001u; // odd: a pad byte follows
    std::vector<uint8_t> head;
    PutId(head, "RIFF");
    const Chunk fmt = Fmt(1, 22050, 8);
    const Chunk data = {"data", Pattern(5000, 4)};
    std::vector<uint8_t> tail = ChunkBytes(fmt);
    std::vector<uint8_t> d = ChunkBytes(data);
    tail.insert(tail.end(), d.begin(), d.end());
    Put32(head, static_cast<uint32_t>(4 + 8 + junk + 1 + tail.size()));
    PutId(head, "WAVE");
    PutId(head, "JUNK");
    Put32(head, junk);
    const std::string path = Dir + "HOLE.WAV";
    naxtest::WriteFile(path, head);
    std::filesystem::resize_file(path, head.size() + junk + 1);
    {
        std::FILE* f = std::fopen(path.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fwrite(tail.data(), 1, tail.size(), f);
        std::fclose(f);
    }
    {
        TRiffStream wave(path, fmOpenRead, UI);
        ASSERT_TRUE(wave.IsOpen());
        EXPECT_EQ(wave.DataSize(), 5000u);
        EXPECT_EQ(wave.FrameCount(), 5000 / 192);
        std::vector<uint8_t> got(5000);
        EXPECT_EQ(wave.Read(got.data(), 5000), 5000);
        EXPECT_EQ(got, data.Body);
    }
    std::filesystem::remove(path);
}

} // namespace
