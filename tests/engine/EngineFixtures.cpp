/*
 * Builds the input files that the converter tests feed in and checks the WAVE files that come out.
 * A rate marker picks one of three frame rates, which fixes both header bytes and frame length, so
 * a track's frames and its text need the same marker. WAVE data is wrapped in a 44-byte header,
 * and the checker reads back that same layout at fixed offsets. The fixture connects the
 * converter's events to lists and counters in SetUp, before a test body can start a run.
 */
#include "EngineFixtures.h"

#include <cmath>

namespace enginetest {

namespace {

// The rate of a rate marker of a track description: "48", "32" or "44".
const nax::TFrameRate& RateOfMarker(const std::string& rate)
{
    // Any marker other than "48" and "32", a mistyped one included, gives the 44100 rate.
    return rate == "48" ? nax::FrameRate48000 : rate == "32" ? nax::FrameRate32000 : nax::FrameRate44100;
}

} // namespace

std::vector<uint8_t> FrameHeader(const std::string& rate)
{
    return {nax::HeaderSyncByte, nax::HeaderSyncByte, nax::ThirdHeaderByte(RateOfMarker(rate).Field), 0x00};
}

int32_t FrameBytes(const std::string& rate)
{
    return RateOfMarker(rate).FrameSize;
}

// dir is joined as it stands and so must end in a separator; name brings its extension, stem does
// not.
std::string WriteTrack(const std::string& dir, const std::string& name, const std::vector<std::vector<uint8_t>>& frames,
                       const std::string& rate, const std::string& stem)
{
    std::vector<uint8_t> fragment = {0x2C, 0x00};
    for (const auto& f : frames)
        fragment.insert(fragment.end(), f.begin(), f.end());
    naxtest::WriteFile(dir + stem + ".MPP", fragment);
    std::string path = dir + name;
    naxtest::WriteText(path, naxtest::WrittenTrackText(stem, static_cast<int64_t>(frames.size()), rate));
    return path;
}

std::vector<std::vector<uint8_t>> SilentFrames(int n, const std::string& rate)
{
    std::vector<uint8_t> frame = FrameHeader(rate);
    frame.resize(static_cast<size_t>(FrameBytes(rate)), 0);
    return std::vector<std::vector<uint8_t>>(static_cast<size_t>(n), frame);
}

using naxtest::Put16;
using naxtest::Put32;
using naxtest::PutId;
using naxtest::U32;

std::vector<uint8_t> WaveBytes(int channels, int rate, int bits, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> b;
    int bytes = (bits + 7) / 8;
    PutId(b, "RIFF");
    // 36 is 4 for "WAVE", 24 for the fmt chunk and 8 for the data chunk's header. Five data bytes
    // give 36 + 5 + 1 = 42, in a file of 50 bytes.
    Put32(b, static_cast<uint32_t>(36 + data.size() + (data.size() & 1)));
    PutId(b, "WAVE");
    PutId(b, "fmt ");
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, static_cast<uint16_t>(channels));
    Put32(b, static_cast<uint32_t>(rate));
    Put32(b, static_cast<uint32_t>(rate * channels * bytes));
    Put16(b, static_cast<uint16_t>(channels * bytes));
    Put16(b, static_cast<uint16_t>(bits));
    PutId(b, "data");
    Put32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    // Chunks are padded to an even length; the pad counts in the RIFF size but not in the data
    // size.
    if (data.size() & 1)
        b.push_back(0);
    return b;
}

std::string WriteWave(const std::string& path, int channels, int rate, int bits, const std::vector<uint8_t>& data)
{
    naxtest::WriteFile(path, WaveBytes(channels, rate, bits, data));
    return path;
}

std::vector<uint8_t> SineData(int channels, int rate, int bits, size_t dataBytes)
{
    std::vector<uint8_t> data;
    data.reserve(dataBytes);
    for (size_t n = 0; data.size() < dataBytes; ++n) {
        double v = 0.5 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(n) / rate);
        // The size checks here and between the two bytes of a sample let the data end anywhere, so
        // its length is exactly dataBytes.
        for (int c = 0; c < channels && data.size() < dataBytes; ++c) {
            if (bits == 16) {
                auto s = static_cast<int16_t>(std::lrint(v * 32767));
                data.push_back(static_cast<uint8_t>(s & 0xFF));
                if (data.size() < dataBytes)
                    data.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
            } else {
                // Eight-bit WAVE samples are unsigned around 128, so the half-scale tone stays
                // within 64 to 192.
                data.push_back(static_cast<uint8_t>(128 + std::lrint(v * 127)));
            }
        }
    }
    return data;
}

void ExpectCompleteWave(const std::string& path, uint32_t dataSize)
{
    std::vector<uint8_t> b = naxtest::ReadFile(path);
    // Guards the fixed offsets below, which reach byte 43. A failure leaves only this function;
    // the calling test goes on.
    ASSERT_GE(b.size(), 44u) << path;
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(U32(b, 4), b.size() - 8) << "RIFF size of " << path;
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(U32(b, 40), dataSize) << "data size of " << path;
    EXPECT_EQ(b.size(), 44 + dataSize + (dataSize & 1));
}

// UI is declared before Conv in the class, so it is already constructed when Conv receives it.
ConvertorFixture::ConvertorFixture() : Conv(UI, {naxtest::CoefficientFile()}) {}

void ConvertorFixture::SetUp()
{
    Dir = naxtest::MakeTempDir("engine");
    Conv.OnStateChange = [this](nax::TZelkConvertor& c) { States.push_back(c.State()); };
    Conv.OnFrameFinished = [this](nax::TZelkConvertor& c) { FinishedAt.push_back(c.Processed()); };
    Conv.OnStartFirstFrame = [this](nax::TZelkConvertor&) { ++Starts; };
    Conv.OnFileNameChange = [this](nax::TZelkConvertor&) { ++NameChanges; };
    // Plenty of room unless a test says otherwise.
    Conv.FreeBytesQuery = [](const std::string&) { return int64_t(1) << 50; };
}

} // namespace enginetest
