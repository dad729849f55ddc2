// Writing WAVE files: the layout, the format fixed by the first write, the
// sizes filled in when the file is completed, the 4 GiB limit and a full
// disk.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

#include "WaveFixtures.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "platform/FileStream.h"
#include "wave/RiffStream.h"
#include "wave/WaveMessages.h"

using namespace nax;
using namespace wavetest;

namespace {

// Checks TRiffStream, chiefly as a writer, by comparing the bytes it leaves behind with bytes
// assembled separately by Header and Expected. The usual path is to set a format, write samples,
// destroy the stream and then read the file, because the sizes and the pad byte are settled only
// when the stream is completed. The fixture supplies a temporary directory and the user interface
// object that the stream's constructor needs. Later tests push the writer against the 32-bit size
// field, a file size limit, a full device and a pipe, where a header already sent cannot be
// changed.
class RiffWriteTest : public ::testing::Test {
protected:
    std::string Dir = naxtest::MakeTempDir("riffwrite");
    naxtest::RecordingUserInterface UI;
};

// The converter's five setters for a format.
void SetFormat(TRiffStream& w, uint16_t channels, uint32_t rate, uint16_t bits)
{
    // Bytes of one sample for all channels: 16-bit stereo gives 4, so 44100 Hz makes 176400 bytes
    // per second. Any depth other than 16 counts as one byte per sample, so only 8 and 16 give a
    // consistent format here.
    uint16_t b = static_cast<uint16_t>(channels * (bits == 16 ? 2 : 1));
    w.SetSampleRate(rate);
    w.SetChannels(channels);
    w.SetBitsPerSample(bits);
    w.SetAvgBytesPerSec(rate * b);
    w.SetBlockAlign(b);
}

// The 44-byte header this writer gives a file of dataSize sample bytes.
std::vector<uint8_t> Header(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataSize)
{
    std::vector<uint8_t> h;
    PutId(h, "RIFF");
    // The 36 is 4 for "WAVE", 24 for the whole "fmt " chunk and 8 for the "data" chunk's own
    // header. The pad byte counts here but not in the data size below: 3 sample bytes give 36 + 3
    // + 1 = 40.
    Put32(h, 36 + dataSize + (dataSize & 1));
    PutId(h, "WAVE");
    PutId(h, "fmt ");
    Put32(h, 16);
    std::vector<uint8_t> f = FmtBody(1, channels, rate, bits);
    h.insert(h.end(), f.begin(), f.end());
    PutId(h, "data");
    Put32(h, dataSize);
    return h;
}

// The file's bytes, the file and the writer being given.
std::vector<uint8_t> Expected(uint16_t channels, uint32_t rate, uint16_t bits, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> b = Header(channels, rate, bits, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    // RIFF chunks start at even offsets, so an odd body is followed by a zero byte that its size
    // field leaves out.
    if (data.size() & 1)
        b.push_back(0);
    return b;
}

TEST_F(RiffWriteTest, AWrittenFileHoldsTheHeaderTheSamplesAndAPadByte)
{
    const std::string path = Dir + "three.wav";
    {
        // The inner scope destroys the writer before the file is read. Nothing calls Complete
        // here, so this also requires the destructor to finish the file.
        TRiffStream w(path, fmCreate, UI);
        SetFormat(w, 2, 44100, 16);
        const uint8_t samples[3] = {0x11, 0x22, 0x33};
        w.Write(samples, 3);
    }
    std::vector<uint8_t> f = naxtest::ReadFile(path);
    EXPECT_EQ(f, Expected(2, 44100, 16, {0x11, 0x22, 0x33}));
    // The literal numbers below do not depend on Header, so a mistake shared by Header and the
    // writer would still show. The size is 44 + 3 + 1 pad byte.
    ASSERT_EQ(f.size(), 48u);
    EXPECT_EQ(U32(f, 4), 40u);  // RIFF size
    EXPECT_EQ(U32(f, 40), 3u);  // data size, the pad byte not counted
    EXPECT_EQ(U32(f, 28), 176400u);
    EXPECT_EQ(U16(f, 32), 4u);
}

TEST_F(RiffWriteTest, AFileWithNothingWrittenIsAWholeFileWithAnEmptyDataChunk)
{
    const std::string path = Dir + "EMPTY.WAV";
    {
        // No Write ever triggers the header here, so closing alone has to produce all 44 bytes.
        TRiffStream w(path, fmCreate, UI);
        SetFormat(w, 2, 44100, 16);
    }
    EXPECT_EQ(naxtest::ReadFile(path), Expected(2, 44100, 16, {}));
}

TEST_F(RiffWriteTest, TheFormatIsFixedByTheFirstWrite)
{
    const std::string path = Dir + "FIXED.WAV";
    const std::vector<uint8_t> data = Pattern(3000);
    {
        TRiffStream w(path, fmCreate, UI);
        SetFormat(w, 1, 22050, 8);
        w.Write(data.data(), 1000);
        // These setters come after the first Write and must change neither the getters nor the
        // header. The 2000 bytes that follow still count as 8-bit mono.
        SetFormat(w, 2, 44100, 16);
        w.SetBitsPerSample(24);
        w.Write(data.data() + 1000, 2000);
        EXPECT_EQ(w.Channels(), 1);
        EXPECT_EQ(w.SampleRate(), 22050);
        EXPECT_EQ(w.BitsPerSample(), 8);
    }
    EXPECT_EQ(naxtest::ReadFile(path), Expected(1, 22050, 8, data));
}

TEST_F(RiffWriteTest, WithoutSettersTheFormatIsTheDefaultOfTheWriter)
{
    const std::string path = Dir + "DEFAULT.WAV";
    {
        TRiffStream w(path, fmCreate, UI);
        EXPECT_TRUE(w.IsOpen());
        EXPECT_EQ(w.Channels(), 1);
        EXPECT_EQ(w.SampleRate(), 0);
        EXPECT_EQ(w.BitsPerSample(), 8);
        w.Write(nullptr, 0); // fixes the format and starts an empty data chunk
    }
    std::vector<uint8_t> expected;
    PutId(expected, "RIFF");
    Put32(expected, 36);
    PutId(expected, "WAVE");
    PutId(expected, "fmt ");
    Put32(expected, 16);
    for (uint32_t v : {1u, 1u})
        Put16(expected, v); // tag, channels
    Put32(expected, 0);     // rate
    Put32(expected, 0);     // bytes per second
    Put16(expected, 1);     // block alignment
    Put16(expected, 8);
    PutId(expected, "data");
    Put32(expected, 0);
    EXPECT_EQ(naxtest::ReadFile(path), expected);
}

TEST_F(RiffWriteTest, ManyWritesAcrossTheIoBufferAreStoredInOrder)
{
    const std::string path = Dir + "LONG.WAV";
    // The extra 768 bytes make the last write half a piece, so the data does not end on a multiple
    // of the write size.
    const std::vector<uint8_t> data = Pattern(1536 * 200 + 768);
    {
        TRiffStream w(path, fmCreate, UI);
        SetFormat(w, 2, 44100, 16);
        for (size_t at = 0; at < data.size(); at += 1536)
            w.Write(data.data() + at, static_cast<int32_t>(std::min<size_t>(1536, data.size() - at)));
    }
    EXPECT_EQ(naxtest::ReadFile(path), Expected(2, 44100, 16, data));
}

TEST_F(RiffWriteTest, AnExistingFileIsReplaced)
{
    const std::string path = Dir + "OLD.WAV";
    // The old file is far longer than the 46 bytes that replace it, so any tail left behind would
    // fail the comparison.
    naxtest::WriteFile(path, Pattern(100000));
    {
        TRiffStream w(path, fmCreate, UI);
        SetFormat(w, 1, 11025, 16);
        const uint8_t s[2] = {1, 2};
        w.Write(s, 2);
    }
    EXPECT_EQ(naxtest::ReadFile(path), Expected(1, 11025, 16, {1, 2}));
}

TEST_F(RiffWriteTest, AFileThatCannotBeCreatedIsNamedAsPassed)
{
    const std::string path = Dir + "no/such/dir/OUT.WAV";
    try {
        TRiffStream w(path, fmCreate, UI);
        // Reached only if the constructor returns; without it the test would pass when no
        // exception comes.
        ADD_FAILURE() << "created";
    } catch (const ERiffException& e) {
        EXPECT_EQ(e.Message, nax::FormatMessage(nax::WaveMessages::CannotCreate, path));
    }
}

TEST_F(RiffWriteTest, AStreamOpenForReadingNeverWritesItsFile)
{
    const std::string path = Dir + "IN.WAV";
    const std::vector<uint8_t> bytes = RiffBytes({Fmt(2, 44100, 16), Data(1536)});
    naxtest::WriteFile(path, bytes);
    {
        TRiffStream r(path, fmOpenRead, UI);
        const uint8_t s[4] = {};
        try {
            r.Write(s, 4);
            ADD_FAILURE() << "written";
        } catch (const ERiffException& e) {
            EXPECT_EQ(e.Message, nax::WaveMessages::CannotSave);
        }
    }
    // Compared after the reader is destroyed, so neither the refused Write nor the closing may
    // have touched the file.
    EXPECT_EQ(naxtest::ReadFile(path), bytes);
}

TEST_F(RiffWriteTest, OurReaderReadsBackWhatWasWritten)
{
    const std::string path = Dir + "BACK.WAV";
    // 4613 bytes, an odd count, so the file carries a pad byte that DataSize must not report.
    const std::vector<uint8_t> data = Pattern(1536 * 3 + 5);
    {
        TRiffStream w(path, fmCreate, UI);
        SetFormat(w, 1, 11025, 8);
        w.Write(data.data(), static_cast<int32_t>(data.size()));
    }
    TRiffStream r(path, fmOpenRead, UI);
    ASSERT_TRUE(r.IsOpen());
    EXPECT_EQ(r.Channels(), 1);
    EXPECT_EQ(r.SampleRate(), 11025);
    EXPECT_EQ(r.BitsPerSample(), 8);
    EXPECT_EQ(r.DataSize(), data.size());
    // A frame here is a block of 96 bytes at this format, not one sample. 4613 / 96 gives 48, and
    // the 5 bytes left over are not counted.
    EXPECT_EQ(r.FrameCount(), static_cast<int32_t>(data.size() / 96));
    std::vector<uint8_t> got(data.size());
    EXPECT_EQ(r.Read(got.data(), static_cast<int32_t>(got.size())), static_cast<int32_t>(got.size()));
    EXPECT_EQ(got, data);
}

// ------------------------------------------------------------ the 4 GiB limit

// The largest sample data whose RIFF size (36 + data + pad) fits 32 bits.
constexpr uint32_t MaxData = 0xFFFFFFFFu - 36 - 1;

// Before includes the 1000 patterned bytes written first, so it must be at least 1000 or the
// unsigned subtraction for WriteZeros wraps. Last may not exceed the 1536 bytes of the source
// buffer.
struct LimitCase {
    uint16_t Channels, Bits;
    uint32_t Before; // bytes written before the last write
    int32_t Last;    // bytes of the last write
    bool Accepted;
};

TEST_F(RiffWriteTest, AWriteThatWouldPassWhatARiffSizeHoldsFailsAndTheFileStaysValid)
{
    const LimitCase cases[] = {
        {2, 16, MaxData - 1536, 1536, true},  // ends exactly at the limit
        {2, 16, MaxData - 1535, 1536, false}, // one byte past it
        {1, 8, MaxData - 1, 1, true},         // odd data: its pad byte ends at the limit
        {1, 8, MaxData, 1, false},            // odd data whose pad byte would pass it
        {1, 8, MaxData, 0, true},             // nothing more is no failure
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Before << " + " << c.Last);
        const std::string path = Dir + "HUGE.WAV";
        const std::vector<uint8_t> head = Pattern(1000, 7), last = Pattern(1536, 8);
        {
            TRiffStream w(path, fmCreate, UI);
            SetFormat(w, c.Channels, 44100, c.Bits);
            w.Write(head.data(), 1000);
            w.WriteZeros(c.Before - 1000); // a hole: nothing is moved
            try {
                w.Write(last.data(), c.Last);
                // Reached only when Write returned, so a write past the limit that raises no
                // exception fails here.
                EXPECT_TRUE(c.Accepted);
            } catch (const ERiffException& e) {
                EXPECT_FALSE(c.Accepted);
                EXPECT_EQ(e.Message, nax::WaveMessages::CannotSave);
            }
            // A failed write leaves the stream as it was: the limit also
            // holds for the next one.
            if (!c.Accepted) {
                EXPECT_THROW(w.Write(last.data(), c.Last), ERiffException);
            }
        }
        // A refused write must add nothing, not even the part that would have fitted. In the
        // second case the data stays at MaxData - 1535, which is odd, so that file also ends with
        // a pad byte.
        const uint32_t data = c.Before + (c.Accepted ? static_cast<uint32_t>(c.Last) : 0);
        // The sum needs 64 bits: with MaxData, 4294967258, the file is 4294967302 bytes long, more
        // than 32 bits hold, although its RIFF size still fits.
        const uint64_t fileSize = 44ull + data + (data & 1);
        EXPECT_EQ(std::filesystem::file_size(path), fileSize);
        {
            // Only the header and the two patterned stretches are read, which avoids loading 4 GiB
            // into memory.
            TFileStream f(path, fmOpenRead);
            std::vector<uint8_t> h(44);
            ASSERT_EQ(f.Read(h.data(), 44), 44);
            EXPECT_EQ(h, Header(c.Channels, 44100, c.Bits, data));
            EXPECT_EQ(U32(h, 4), fileSize - 8);
            std::vector<uint8_t> got(1000);
            f.Read(got.data(), 1000);
            EXPECT_EQ(got, head);
            if (c.Accepted && c.Last > 0) {
                // The last write begins right after the 44-byte header and the Before bytes; the
                // long long literal keeps the offset from wrapping.
                f.Seek(44LL + c.Before, TSeekOrigin::soBeginning);
                got.resize(static_cast<size_t>(c.Last));
                f.Read(got.data(), c.Last);
                EXPECT_TRUE(std::equal(got.begin(), got.end(), last.begin()));
            }
        }
        {
            TRiffStream r(path, fmOpenRead, UI);
            EXPECT_TRUE(r.IsOpen());
            EXPECT_EQ(r.DataSize(), data);
        }
        if (naxtest::HaveProgram("soxi")) {
            // soxi -s counts samples per channel, and a trailing partial one is dropped: MaxData /
            // 4 gives 1073741814 with 2 bytes left over.
            const uint32_t block = c.Channels * (c.Bits / 8);
            EXPECT_EQ(Soxi("-s", path), std::to_string(data / block));
            EXPECT_EQ(Soxi("-c", path), std::to_string(c.Channels));
        }
        std::filesystem::remove(path);
    }
}

// ------------------------------------------------------------ a full disk


// Writes pieces of data until a write fails; returns its message.
std::string WriteUntilFailure(TRiffStream& w, const std::vector<uint8_t>& data, int32_t piece)
{
    // Only whole pieces are written; a shorter remainder is skipped. If no write fails the result
    // is an empty string, so data must be longer than the disk can take.
    for (size_t at = 0; at + static_cast<size_t>(piece) <= data.size(); at += static_cast<size_t>(piece)) {
        try {
            w.Write(data.data() + at, piece);
        } catch (const ERiffException& e) {
            return e.Message;
        }
    }
    return "";
}

TEST_F(RiffWriteTest, AFullDiskFailsTheWriteAndLeavesAValidFileOfWhatReachedIt)
{
    // Limit is the largest file size in bytes, header included, and Piece is the length of each
    // single write.
    struct Case {
        rlim_t Limit;
        uint16_t Channels, Bits;
        int32_t Piece;
    };
    const Case cases[] = {
        {100000, 2, 16, 1536},
        {100001, 2, 16, 1536}, // odd: no room for the pad byte, the last byte goes
        {50001, 1, 8, 384},
        {80000, 1, 8, 1}, // the limit meets the buffer's end
    };
    // Longer than each limit below, so a write has to fail before the data runs out.
    const std::vector<uint8_t> data = Pattern(400000, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.Limit);
        const std::string path = Dir + "FULL.WAV";
        std::string message;
        {
            // Declared before the writer and alive until after w.reset(), so the header sizes are
            // also put right while the limit applies. The checks that read the file come after
            // this scope.
            naxtest::FileSizeLimit limit(c.Limit);
            ASSERT_TRUE(limit.Active);
            auto w = std::make_unique<TRiffStream>(path, fmCreate, UI);
            SetFormat(*w, c.Channels, 22050, c.Bits);
            message = WriteUntilFailure(*w, data, c.Piece);
            // Nothing more is taken after a failure.
            EXPECT_THROW(w->Write(data.data(), c.Piece), ERiffException);
            // Held by a pointer so that the destruction can be tested by itself: closing after a
            // failed write must not raise a second error.
            EXPECT_NO_THROW(w.reset());
        }
        EXPECT_EQ(message, nax::WaveMessages::CannotSave);
        const std::vector<uint8_t> f = naxtest::ReadFile(path);
        ASSERT_GE(f.size(), 44u);
        EXPECT_LE(f.size(), c.Limit);
        EXPECT_EQ(f.size() % 2, 0u);
        // Taken from the file length and then compared with the header's size field. The two agree
        // only if the last byte on disk is a sample and not a pad byte.
        const uint32_t dataSize = static_cast<uint32_t>(f.size() - 44);
        // The file must be longer than 40000 bytes, while the smallest limit is 50001. That leaves
        // room for samples still buffered at the failure but rejects a file that lost nearly
        // everything.
        EXPECT_GT(dataSize, 40000u - 44);
        EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 44), Header(c.Channels, 22050, c.Bits, dataSize));
        EXPECT_TRUE(std::equal(f.begin() + 44, f.end(), data.begin()));
        if (naxtest::HaveProgram("sox")) {
            std::vector<uint8_t> raw = SoxRaw(path);
            // Rounded down to whole samples across all channels, since the cut may fall inside
            // one: 99954 bytes of 16-bit stereo would give 99952.
            const size_t whole = dataSize / (c.Channels * c.Bits / 8) * (c.Channels * c.Bits / 8);
            ASSERT_EQ(raw.size(), whole);
            EXPECT_TRUE(std::equal(raw.begin(), raw.end(), data.begin()));
        }
    }
}

TEST_F(RiffWriteTest, WritingToAFullDeviceFailsAndClosingDoesNotThrow)
{
    if (!FileExists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const std::string path = Dir + "DEV.WAV";
    // On Linux, writes to /dev/full fail for lack of space. The link lets the writer open it under
    // an ordinary file name.
    std::filesystem::create_symlink("/dev/full", path);
    auto w = std::make_unique<TRiffStream>(path, fmCreate, UI);
    SetFormat(*w, 2, 44100, 16);
    const std::vector<uint8_t> data = Pattern(1536 * 100);
    // Many pieces are offered because a buffering writer may meet the error only on a later Write.
    EXPECT_EQ(WriteUntilFailure(*w, data, 1536), nax::WaveMessages::CannotSave);
    EXPECT_NO_THROW(w.reset());
}

} // namespace

namespace {

// Sizes declared before the first sample: a file is put right when fewer
// bytes came, a stream to a pipe (never sought) keeps them as declared and
// is then shorter than they say.
TEST(RiffDeclaredSizeTest, AFileIsPutRightAStreamKeepsWhatItDeclared)
{
    // Declared is what the writer is told beforehand and Written what it then gets. DataField
    // equals Written for a file; for a pipe it equals Declared, capped at 0xFFFFFFDA, the same
    // value as MaxData.
    struct Case {
        const char* Name;
        bool Streamed;
        uint64_t Declared;
        uint32_t Written;
        uint32_t DataField; // the "data" chunk's size field afterwards
    };
    const Case cases[] = {
        {"file, all declared bytes written", false, 3000, 3000, 3000},
        {"file ended early", false, 3000, 1000, 1000},
        {"stream, all declared bytes written", true, 3000, 3000, 3000},
        {"stream ended early", true, 3000, 1000, 3000},
        {"stream declaring more than a RIFF size holds", true, uint64_t{5} << 30, 1000, 0xFFFFFFDAu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        naxtest::RecordingUserInterface ui;
        const std::string path = naxtest::MakeTempDir("declared") + "out.wav";
        int fds[2] = {-1, -1};
        std::unique_ptr<TRiffStream> w;
        if (c.Streamed) {
            ASSERT_EQ(::pipe(fds), 0);
            // The writer gets the write end of the pipe. At most 3044 bytes go through, which a
            // Linux pipe holds by default, so writing everything before anyone reads does not
            // block.
            w = std::make_unique<TRiffStream>(fds[1], "pipe", ui);
        } else {
            w = std::make_unique<TRiffStream>(path, fmCreate, ui);
        }
        SetFormat(*w, 2, 44100, 16);
        // Must come before the first Write, which sends the header; on a pipe that header cannot
        // be revised.
        w->DeclareDataSize(c.Declared);
        const std::vector<uint8_t> samples(c.Written, 0x5A);
        w->Write(samples.data(), static_cast<int32_t>(samples.size()));
        w->Complete();
        // Destroying the stream after Complete must not add or change anything. It also has to
        // leave the write end closed, because the test never closes fds[1] and the read loop below
        // ends only at end of file.
        w.reset();
        std::vector<uint8_t> b;
        if (c.Streamed) {
            uint8_t chunk[4096];
            for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
                b.insert(b.end(), chunk, chunk + n);
            ::close(fds[0]);
        } else {
            b = naxtest::ReadFile(path);
        }
        ASSERT_EQ(b.size(), 44u + c.Written);
        EXPECT_EQ(U32(b, 40), c.DataField);
        // No pad byte enters the sum because the sizes are all even. For the capped case it is 36
        // + 0xFFFFFFDA = 0xFFFFFFFE, which still fits.
        EXPECT_EQ(U32(b, 4), 36u + c.DataField);
        // Expected derives its header from the number of samples, so it cannot describe a stream
        // that is shorter than it declared.
        if (c.DataField == c.Written) {
            EXPECT_EQ(b, Expected(2, 44100, 16, samples));
        }
    }
}

} // namespace
