// A converted input gives the same track every time: run after run, on any
// number of workers, and the same bytes as the conversion has always given
// (the fragments' hashes below were taken from the plain block-by-block
// conversion on one thread). Inputs are written here from a formula, so
// only the resampler library stands between them and the hash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ConvertedSource.h"
#include "TestSupport.h"
#include "platform/FileStream.h"

using namespace nax;
using naxtest::Quote;

namespace {

// A WAVE file of frames frames: tag 1 (integer, bits 16/24/32) or 3 (float,
// bits 32); sines of a different pitch in each channel and a little noise,
// so that the samples are no 16-bit values.
void WriteSignal(const std::string& path, int rate, int channels, int bits, int tag, int frames)
{
    std::vector<uint8_t> b;
    auto put = [&b](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const int block = channels * bits / 8;
    const uint32_t data = static_cast<uint32_t>(frames) * static_cast<uint32_t>(block);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put(4 + 24 + 8 + data, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4), put(static_cast<uint64_t>(tag), 2), put(static_cast<uint64_t>(channels), 2);
    put(static_cast<uint64_t>(rate), 4), put(static_cast<uint64_t>(rate * block), 4);
    put(static_cast<uint64_t>(block), 2), put(static_cast<uint64_t>(bits), 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(data, 4);
    uint32_t noise = 12345;
    for (int n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double t = static_cast<double>(n) / rate;
            const double v = 0.4 * std::sin(2 * M_PI * (220.0 + 170.0 * c) * t) +
                             0.2 * std::sin(2 * M_PI * (3100.0 + 900.0 * c) * t * (1 + t)) +
                             0.05 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5);
            if (tag == 3) {
                const float f = static_cast<float>(v);
                uint32_t u;
                std::memcpy(&u, &f, 4);
                put(u, 4);
            } else {
                const double scale = std::ldexp(1.0, bits - 1);
                put(static_cast<uint64_t>(static_cast<int64_t>(std::lround(v * scale))), bits / 8);
            }
        }
    naxtest::WriteFile(path, b);
}

uint64_t Fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t byte : bytes)
        h = (h ^ byte) * 1099511628211ull;
    return h;
}

// The one fragment an encode wrote into dir.
std::vector<uint8_t> FragmentIn(const std::string& dir)
{
    std::vector<uint8_t> bytes;
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".MPP") {
            bytes = naxtest::ReadFile(entry.path().string());
            ++found;
        }
    EXPECT_EQ(found, 1) << dir;
    return bytes;
}

struct Input {
    const char* Name;
    int Rate, Channels, Bits, Tag, Frames;
    uint64_t Hash; // of the fragment a fixed-allocation encode writes (adaptive: the same at every count)
};

const Input Inputs[] = {
    {"48k24.wav", 48000, 2, 24, 1, 48000 * 3 + 17, 0xfb7cb588622e399eull},
    {"96k-float-6ch.wav", 96000, 6, 32, 3, 96000 * 2 + 5, 0x0cd7e79fc72c75a4ull},
    {"44k24-mono.wav", 44100, 1, 24, 1, 44100 * 2, 0x48abf7225667ef4eull},
    {"32k16-mono.wav", 32000, 1, 16, 1, 32000 * 2 + 3, 0xb141d1ba1270737dull},
};

#ifdef NAXCONV_PATH
TEST(ConversionIdentity, ConvertedEncodesGiveTheSameFragmentOnAnyNumberOfWorkersAndRunAfterRun)
{
    const std::string dir = naxtest::MakeTempDir("conv-identity");
    for (const Input& in : Inputs) {
        SCOPED_TRACE(in.Name);
        WriteSignal(dir + in.Name, in.Rate, in.Channels, in.Bits, in.Tag, in.Frames);
        for (const std::string mode : {"", "--adaptive "}) {
            SCOPED_TRACE(mode);
            std::vector<uint8_t> first;
            for (const char* jobs : {"-j 1", "-j 2", "-j 7", "", ""}) {
                SCOPED_TRACE(jobs);
                const std::string out = std::string(in.Name) + "-" + std::to_string(mode.size()) + "-" +
                                        std::to_string(std::strlen(jobs)) + "-" + std::to_string(first.empty() ? 0 : 1) +
                                        "/";
                std::filesystem::remove_all(dir + out);
                std::filesystem::create_directories(dir + out);
                naxtest::ProgramResult r = naxtest::Naxconv("-q -f " + mode + jobs + " -o " + Quote(out + "OUT.TRK") +
                                                                " " + in.Name,
                                                            dir);
                ASSERT_EQ(r.Code, 0) << r.Err;
                const std::vector<uint8_t> fragment = FragmentIn(dir + out);
                if (first.empty()) {
                    first = fragment;
                    // The fixed allocation's fragment as it has always been.
                    if (mode.empty()) {
                        EXPECT_EQ(Fnv1a(first), in.Hash) << std::hex << "0x" << Fnv1a(first);
                    }
                } else {
                    EXPECT_TRUE(fragment == first);
                }
            }
        }
    }
}
#endif

// The converted stream is the same whatever the pieces it is read in, and
// a source closed before its end leaves nothing behind.
TEST(ConversionIdentity, TheConvertedStreamIsTheSameInAnyPiecesAndMayBeLeftEarly)
{
    const std::string dir = naxtest::MakeTempDir("conv-pieces");
    naxtest::RecordingUserInterface ui;
    for (const Input& in : Inputs) {
        SCOPED_TRACE(in.Name);
        WriteSignal(dir + in.Name, in.Rate, in.Channels, in.Bits, in.Tag, in.Frames);
        auto readAll = [&](int piece, bool readAhead) {
            TConvertedSource s(dir + in.Name, ui, nullptr, readAhead);
            std::vector<uint8_t> all(s.DataSize());
            size_t at = 0;
            while (at < all.size()) {
                const int32_t want =
                    static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(piece), all.size() - at));
                const int32_t got = s.Read(all.data() + at, want);
                EXPECT_EQ(got, want) << at;
                if (got != want)
                    break;
                at += static_cast<size_t>(got);
            }
            return all;
        };
        const std::vector<uint8_t> whole = readAll(1 << 30, false);
        const size_t frames = in.Rate == 44100 ? static_cast<size_t>(in.Frames)
                                               : static_cast<size_t>(in.Frames) * 44100 / static_cast<size_t>(in.Rate);
        ASSERT_EQ(whole.size(), frames * (in.Channels == 1 ? 2 : 4));
        for (bool readAhead : {false, true})
            for (int piece : {2, 6, 1536, 65538, 1000002})
                EXPECT_TRUE(readAll(piece, readAhead) == whole) << piece << " " << readAhead;
        for (bool readAhead : {false, true}) {
            TConvertedSource early(dir + in.Name, ui, nullptr, readAhead);
            std::vector<uint8_t> some(10000);
            EXPECT_EQ(early.Read(some.data(), 10000), 10000);
            EXPECT_TRUE(std::equal(some.begin(), some.end(), whole.begin()));
            TConvertedSource unread(dir + in.Name, ui, nullptr, readAhead);
        }
    }
}

// The converter takes up to eight samples at once where the processor has
// the instructions for it, and one at a time elsewhere: every width gives
// the same samples and the same count of clipped ones. The signal has what
// each way must leave to one at a time: runs of samples 16 bits hold,
// values beyond full scale, far beyond it, infinite and not a number, and
// lengths that leave a few over.
TEST(ConversionIdentity, EveryWidthOfQuantisingGivesTheSameSamples)
{
    struct Case {
        int Channels, Rate, Frames;
    };
    const Case cases[] = {{2, 48000, 48000 + 13}, {2, 44100, 44100 + 3}, {1, 44100, 30000 + 7}, {6, 96000, 96000 + 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Channels) + " ch " + std::to_string(c.Rate));
        std::vector<double> input(static_cast<size_t>(c.Frames) * static_cast<size_t>(c.Channels));
        uint32_t noise = 777;
        for (size_t i = 0; i < input.size(); ++i) {
            const size_t n = i / static_cast<size_t>(c.Channels);
            noise = noise * 1664525u + 1013904223u;
            double v = 0.6 * std::sin(0.01 * static_cast<double>(i)) +
                       0.1 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5);
            if ((n / 300) % 4 == 1)
                v = std::round(v * 32768.0) / 32768.0; // 16 bits hold it
            if ((n / 500) % 7 == 3)
                v *= 2.5; // beyond full scale
            if (n % 4099 == 17)
                v = i % 3 == 0 ? NAN : i % 3 == 1 ? INFINITY : 1e300;
            input[i] = v;
        }
        std::vector<int16_t> widest;
        int64_t widestClipped = 0;
        using TWidth = TSampleConverter::TWidth;
        for (TWidth width : {TWidth::Eight, TWidth::Two, TWidth::One}) {
            TSampleConverter converter(c.Channels, c.Rate);
            converter.LimitWidth(width);
            std::vector<int16_t> out;
            // Blocks of uneven length, as a file read in pieces gives them.
            for (size_t at = 0; at < static_cast<size_t>(c.Frames);) {
                const size_t frames = std::min<size_t>(1000 + at % 777, static_cast<size_t>(c.Frames) - at);
                converter.Convert(input.data() + at * static_cast<size_t>(c.Channels), frames, out);
                at += frames;
            }
            converter.Convert(nullptr, 0, out);
            if (width == TWidth::Eight) {
                widest = out;
                widestClipped = converter.Clipped();
                EXPECT_GT(widestClipped, 0);
            } else {
                EXPECT_TRUE(out == widest) << static_cast<int>(width);
                EXPECT_EQ(converter.Clipped(), widestClipped) << static_cast<int>(width);
            }
        }
    }
}

} // namespace
