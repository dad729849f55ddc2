// Shared pieces of the tests against outside decoders: random valid frames,
// tracks around them, the standard Layer I stream that outside decoders
// read, running our converter, sox, ffmpeg and mpg123, and comparing the
// PCM they produce.
#pragma once

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "coding/ZelkFrameEncoder.h"

namespace oracle {

constexpr int FrameBytes = nax::WrittenFrameSize; // one frame in a fragment file
constexpr int StandardBytes = 416;  // an unpadded 44.1 kHz 384 kbit/s frame
constexpr int PaddedBytes = 420;    // the same with its padding bit set
constexpr int SamplesPerFrame = nax::FrameSamples;

// A fresh scratch directory (naxtest::MakeTempDir) that is removed again
// when the test passed; after a failure it stays for inspection.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& hint);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string Path; // with trailing '/'
};

// What a set of random frames covered, to show the generator did its job.
struct FrameCoverage {
    int Frames = 0;
    int Silent = 0;
    int Padded = 0;
    int AllOnesCodes = 0;
    // Allocation code (0..14) seen per channel.
    int AllocationSeen[2][15] = {};
    int ScaleIndexSeen[63] = {};
};

// A random valid 420-byte frame in the fragment layout: FF FF C0 00 (or
// FF FF C2 00 with the padding bit set) and a body whose allocation codes
// 0..14, scale factor indexes 0..62 and sample codes are random, the bits in
// use fitting the standard length of the frame (416 bytes, or 420 when
// padded). The rest of the standard length holds random ancillary bits; an
// unpadded frame's last 4 bytes are random too (they are outside the
// standard frame and must not be read).
std::vector<uint8_t> RandomFrame(std::mt19937& rng, bool padded, FrameCoverage& coverage);
// FF FF C0 00 followed by 416 zero bytes.
std::vector<uint8_t> SilentFrame();

// Writes dir/AF000001.MPP (tag 2C 00 and the frames) and dir/name with the
// track description; returns the description's path.
std::string WriteTrack(const std::string& dir, const std::string& name, const std::vector<std::vector<uint8_t>>& frames);

// The fragment file a track description names (its first entry), in the
// description's directory.
std::string FragmentOfTrack(const std::string& trackPath);
// The frames of a fragment file (its tag dropped), each 420 bytes.
std::vector<std::vector<uint8_t>> FragmentFrames(const std::string& fragmentPath);
// The frames cut to the length their own headers give: 416 bytes, or 420
// when the padding bit is set, back to back.
std::vector<uint8_t> StandardStream(const std::vector<std::vector<uint8_t>>& frames);
// Bits a frame spends on one channel's scale factors and samples.
int ChannelBits(const std::vector<uint8_t>& frame, int channel);

// A WAVE file's format and its sample data as 16-bit values (8-bit data is
// brought to 16-bit scale: (u - 128) * 256).
struct Wave {
    int Channels = 0;
    int Rate = 0;
    int Bits = 0;
    std::vector<int16_t> Samples; // interleaved
    bool Ok = false;
};
Wave ReadWave(const std::string& path);

// Our converter, driven as the programs drive it. Each adds a test failure
// and returns false when the run shows a message or leaves no output.
bool DecodeWithConverter(const std::string& trackPath, const std::string& wavePath);
bool EncodeWithConverter(const std::string& wavePath, const std::string& trackPath, nax::TEncoderMode mode);

// The outside decoders on a standard Layer I stream: 16-bit stereo samples,
// interleaved. ffmpeg's float decoder is rounded to 16 bits here (half to
// even) as ffmpeg's own sample conversion does. Empty (and a test failure)
// when the program fails.
std::vector<int16_t> DecodeWithFfmpeg(const std::string& streamPath);
std::vector<int16_t> DecodeWithMpg123(const std::string& streamPath);

// Makes a WAVE file with sox: "-n" input, the given format, then the effect
// chain (for example "synth 2 sine 1000 vol 0.5"). No dither, repeatable
// noise.
bool MakeSoxWave(const std::string& path, int rate, int channels, int bits, const std::string& effects);
// A WAVE file as 44.1 kHz stereo floats (full scale 1.0), resampled by sox
// when its rate is lower: the reference the round trip is measured against.
std::vector<float> SoxReference(const std::string& wavePath);

// A test signal made by sox: its name, WAVE format and sox effect chain.
struct TestSignal {
    const char* Name;
    int Rate;
    int Channels;
    int Bits;
    const char* Effects;
};
// The signals both the encoding oracle and the round-trip table use: a
// sine, noise and a sweep at every accepted rate, different left and right
// content, a clipped full-scale signal, silence, and the other formats.
const std::vector<TestSignal>& TestSignals();
// How a signal shows in test names and messages.
void PrintTo(const TestSignal& signal, std::ostream* os);

struct Difference {
    size_t Samples = 0;   // compared
    size_t Differing = 0; // differ at all
    int Max = 0;          // largest absolute difference, in LSB
    size_t MaxAt = 0;     // where it is (index into the interleaved data)
    size_t Clipped = 0;   // samples at -32768 or 32767 in the first input
    double Share() const { return Samples ? static_cast<double>(Differing) / static_cast<double>(Samples) : 0.0; }
};
Difference Compare(const std::vector<int16_t>& a, const std::vector<int16_t>& b);
std::string Describe(const Difference& d);

} // namespace oracle
