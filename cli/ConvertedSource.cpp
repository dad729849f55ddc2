#include "ConvertedSource.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12's AVX-512 header makes its undefined values by initialising a
// variable with itself, which its own warnings take for a fault.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#define NAX_QUANTISE_EIGHT 1 // and the dither made eight lanes at once
#endif

#include <sndfile.h>
#include <soxr.h>

#include "engine/FileKind.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "platform/FileStream.h"
#include "wave/RiffStream.h"

namespace nax {

namespace {

constexpr size_t BlockFrames = 4096;
constexpr int32_t MaxChannels = 64;
constexpr int32_t MinRate = 1000;
constexpr int32_t MaxRate = 768000;
constexpr double Half = 0.70710678118654752440; // -3 dB

bool EncoderRate(int32_t rate)
{
    return rate == 44100 || rate == 22050 || rate == 11025;
}

// The channel roles of the common WAVE order of a channel count.
std::vector<int> DefaultRoles(int32_t channels)
{
    switch (channels) {
    case 3: return {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER};
    case 4: return {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    case 5:
        return {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_REAR_LEFT,
                SF_CHANNEL_MAP_REAR_RIGHT};
    case 6:
        return {SF_CHANNEL_MAP_LEFT,      SF_CHANNEL_MAP_RIGHT,    SF_CHANNEL_MAP_CENTER,
                SF_CHANNEL_MAP_LFE,       SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    case 7:
        return {SF_CHANNEL_MAP_LEFT,        SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,    SF_CHANNEL_MAP_LFE,
                SF_CHANNEL_MAP_REAR_CENTER, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT};
    default: {
        std::vector<int> roles = {SF_CHANNEL_MAP_LEFT,      SF_CHANNEL_MAP_RIGHT,      SF_CHANNEL_MAP_CENTER,
                                  SF_CHANNEL_MAP_LFE,       SF_CHANNEL_MAP_REAR_LEFT,  SF_CHANNEL_MAP_REAR_RIGHT,
                                  SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT};
        roles.resize(static_cast<size_t>(std::max(channels, 0)), SF_CHANNEL_MAP_INVALID);
        return roles;
    }
    }
}

// The ITU-R BS.775 down-mix weight (left, right) of a channel role: front
// channels to their side, the centre and the surrounds at -3 dB, the LFE
// left out. A role without a side goes to both at -6 dB.
std::pair<double, double> MixWeight(int role)
{
    switch (role) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER: return {1.0, 0.0};
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER: return {0.0, 1.0};
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER:
    case SF_CHANNEL_MAP_MONO: return {Half, Half};
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_SIDE_LEFT:
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
    case SF_CHANNEL_MAP_TOP_REAR_LEFT: return {Half, 0.0};
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_SIDE_RIGHT:
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT: return {0.0, Half};
    case SF_CHANNEL_MAP_LFE: return {0.0, 0.0};
    default: return {0.5, 0.5};
    }
}

std::string ChannelText(int32_t channels)
{
    if (channels == 1)
        return "mono";
    if (channels == 2)
        return "stereo";
    return std::to_string(channels) + " ch";
}

std::string EncodingText(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return "8-bit";
    case SF_FORMAT_PCM_16: return "16-bit";
    case SF_FORMAT_PCM_24: return "24-bit";
    case SF_FORMAT_PCM_32: return "32-bit";
    case SF_FORMAT_FLOAT: return "32-bit float";
    case SF_FORMAT_DOUBLE: return "64-bit float";
    case SF_FORMAT_ULAW: return "u-law";
    case SF_FORMAT_ALAW: return "A-law";
    default: return "coded";
    }
}

std::string ContainerText(int format)
{
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
        return info.name;
    return "sound file";
}

// Opens the file; ERiffException with libsndfile's reason when it cannot.
SNDFILE* OpenSoundFile(const std::string& fileName, SF_INFO& info)
{
    info = SF_INFO{};
    SNDFILE* file = sf_open(fileName.c_str(), SFM_READ, &info);
    if (!file)
        throw ERiffException(ExtractFileName(fileName) + " is no sound file this program reads (" +
                             sf_strerror(nullptr) + ")");
    return file;
}

TSoundFileFacts FactsOf(const SF_INFO& info)
{
    TSoundFileFacts f;
    f.Container = ContainerText(info.format);
    f.Encoding = EncodingText(info.format);
    f.Channels = info.channels;
    f.SampleRate = info.samplerate;
    f.Frames = info.frames;
    return f;
}

// The refusals of a file libsndfile reads but this conversion does not take.
void CheckFacts(const std::string& fileName, const TSoundFileFacts& f)
{
    const std::string bare = ExtractFileName(fileName);
    if (f.Channels < 1 || f.Channels > MaxChannels)
        throw ERiffException(bare + ": " + std::to_string(f.Channels) + " channels cannot be converted");
    if (f.SampleRate < MinRate || f.SampleRate > MaxRate)
        throw ERiffException(bare + ": a sample rate of " + std::to_string(f.SampleRate) +
                             " Hz cannot be converted");
    if (f.Frames < 0 || f.Frames == SF_COUNT_MAX)
        throw ERiffException(bare + ": the file does not tell its length");
}

} // namespace

// ------------------------------------------------------------------ converter

TSampleConverter::TSampleConverter(int32_t channels, int32_t rate, std::vector<int> channelRoles)
    : In(channels), Out(channels == 1 ? 1 : 2), Rate(rate)
{
    if (In > 2) {
        if (channelRoles.size() != static_cast<size_t>(In))
            channelRoles = DefaultRoles(In);
        double left = 0, right = 0;
        for (int role : channelRoles) {
            auto [l, r] = MixWeight(role);
            Weights.push_back(l);
            Weights.push_back(r);
            left += l;
            right += r;
        }
        // The larger of the two sums scales both: no output can pass full
        // scale, and the balance stays.
        const double scale = std::max(left, right);
        if (scale > 0)
            for (double& w : Weights)
                w /= scale;
    }
    for (auto& samples : ChannelSamples)
        samples.resize(BlockFrames);
    if (!EncoderRate(rate)) {
        // A resampler of its own for each output channel: the channels are
        // independent, so the samples are those of one resampler for both,
        // and two threads may share the work.
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        for (int32_t c = 0; c < Out; ++c) {
            soxr_t r = soxr_create(static_cast<double>(rate), 44100.0, 1, &error, &io, &quality, &runtime);
            if (!r || error) {
                if (r)
                    soxr_delete(r);
                for (void* made : Resamplers)
                    if (made)
                        soxr_delete(static_cast<soxr_t>(made));
                throw ERiffException(std::string("Cannot resample: ") + (error ? error : "no resampler"));
            }
            Resamplers[static_cast<size_t>(c)] = r;
        }
        ResampledFrames = BlockFrames * 44100 / static_cast<size_t>(rate) + 256;
    }
}

TSampleConverter::~TSampleConverter()
{
    for (void* r : Resamplers)
        if (r)
            soxr_delete(static_cast<soxr_t>(r));
}

int64_t TSampleConverter::OutFrames(int64_t inputFrames) const
{
    if (!Resamples())
        return inputFrames;
    return static_cast<int64_t>(static_cast<__int128>(inputFrames) * 44100 / Rate);
}

void TSampleConverter::Convert(const double* input, size_t frames, std::vector<int16_t>& out)
{
    for (int32_t c = 0; c < Out; ++c) {
        Staged[static_cast<size_t>(c)].clear();
        PrepareChannel(c, input, frames, Staged[static_cast<size_t>(c)]);
    }
    Quantise(Staged[0], Staged[1], out);
}

void TSampleConverter::PrepareChannel(int32_t channel, const double* input, size_t frames, std::vector<double>& out)
{
    // At most one block at a time: the buffers are that large.
    while (frames > BlockFrames) {
        PrepareChannel(channel, input, BlockFrames, out);
        input += BlockFrames * static_cast<size_t>(In);
        frames -= BlockFrames;
    }
    // The channel's samples: mixed (each output channel's sum in the
    // order of the input channels), or taken out of the frames.
    const auto c = static_cast<size_t>(channel);
    const auto in = static_cast<size_t>(In);
    double* samples = ChannelSamples[c].data();
    if (In > 2) {
        for (size_t n = 0; n < frames; ++n) {
            double v = 0;
            const double* frame = input + n * in;
            for (size_t k = 0; k < in; ++k)
                v += Weights[2 * k + c] * frame[k];
            samples[n] = v;
        }
    } else {
        for (size_t n = 0; n < frames; ++n)
            samples[n] = input[n * in + c];
    }
    ResampleChannel(channel, samples, frames, out);
}

void TSampleConverter::ResampleChannel(int32_t channel, const double* samples, size_t frames,
                                       std::vector<double>& out)
{
    if (!Resamples()) {
        out.insert(out.end(), samples, samples + frames);
        return;
    }
    auto* r = static_cast<soxr_t>(Resamplers[static_cast<size_t>(channel)]);
    size_t at = 0;
    // frames 0 is the end of the input: the resampler gives what it holds.
    do {
        size_t used = 0, made = 0;
        const size_t start = out.size();
        out.resize(start + ResampledFrames);
        double* to = out.data() + start;
        soxr_error_t error = frames == 0 ? soxr_process(r, nullptr, 0, nullptr, to, ResampledFrames, &made)
                                         : soxr_process(r, samples + at, frames - at, &used, to, ResampledFrames, &made);
        out.resize(start + (error ? 0 : made));
        if (error)
            throw ERiffException(std::string("Cannot resample: ") + error);
        at += used;
        if (frames == 0 && made == 0)
            break;
        if (frames != 0 && used == 0 && made == 0)
            break;
    } while (frames == 0 || at < frames);
}

namespace {

// The dither's generator, xorshift64: one step, and the uniform value in
// [0, 1) of a state.
constexpr uint64_t DitherStep(uint64_t state)
{
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state;
}

// The uniform value of a state is this number of 53 bits times 2^-53.
constexpr int64_t DitherBits(uint64_t state)
{
    return static_cast<int64_t>((state * 0x2545F4914F6CDD1Dull) >> 11);
}

// The generator's values are made a window at a time, in lanes that each
// make a run of the window from a state further on in the sequence: the
// lanes do not wait for each other, and the window holds the values in the
// order one generator gives them.
constexpr size_t DitherLanes = 8;
constexpr size_t DitherLaneSteps = 512; // steps a lane makes in a window (two a value)

// The state DitherLaneSteps steps after a state: a step is linear in the
// bits of the state, so the jump is the sum (exclusive or) of the jumps of
// the state's bits.
class TDitherJump {
public:
    constexpr TDitherJump()
    {
        for (size_t bit = 0; bit < 64; ++bit) {
            uint64_t state = uint64_t{1} << bit;
            for (size_t n = 0; n < DitherLaneSteps; ++n)
                state = DitherStep(state);
            OfBit[bit] = state;
        }
    }
    constexpr uint64_t operator()(uint64_t state) const
    {
        uint64_t to = 0;
        for (size_t bit = 0; bit < 64; ++bit)
            to ^= OfBit[bit] & (uint64_t{0} - ((state >> bit) & 1));
        return to;
    }

private:
    uint64_t OfBit[64] = {};
};

#if defined(__SSE2__)
// Two samples in a row quantised at once, with two dither values, when
// both are within 2^31 steps and neither is a whole number of steps (the
// plain case; false, and nothing done, otherwise). The same as one at a
// time: the floor of the sum limited to the 16-bit range is the limited
// floor of the sum.
inline bool QuantiseTwo(double first, double second, const double* dither, int16_t* to, int64_t& clipped)
{
    const __m128d v = _mm_mul_pd(_mm_set_pd(second, first), _mm_set1_pd(32768.0));
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
    const __m128d whole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(v));
    const __m128d plain = _mm_and_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(0x1.0p31)), _mm_cmpneq_pd(whole, v));
    if (_mm_movemask_pd(plain) != 3)
        return false;
    const __m128d w = _mm_add_pd(_mm_add_pd(v, _mm_loadu_pd(dither)), _mm_set1_pd(0.5));
    const __m128d held = _mm_min_pd(_mm_max_pd(w, _mm_set1_pd(-32768.0)), _mm_set1_pd(32767.0));
    const __m128d truncated = _mm_cvtepi32_pd(_mm_cvttpd_epi32(held));
    const __m128d floor = _mm_sub_pd(truncated, _mm_and_pd(_mm_cmpgt_pd(truncated, held), _mm_set1_pd(1.0)));
    const __m128i q = _mm_cvttpd_epi32(floor);
    const int32_t both = _mm_cvtsi128_si32(_mm_packs_epi32(q, q));
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(to, &both, sizeof both);
    } else {
        to[0] = static_cast<int16_t>(both & 0xFFFF);
        to[1] = static_cast<int16_t>(both >> 16);
    }
    const int beyond =
        _mm_movemask_pd(_mm_or_pd(_mm_cmpgt_pd(v, _mm_set1_pd(32768.0)), _mm_cmplt_pd(v, _mm_set1_pd(-32768.0))));
    clipped += (beyond & 1) + (beyond >> 1);
    return true;
}
#endif

#if defined(NAX_QUANTISE_EIGHT)
// The same for eight samples in a row, on a processor with AVX-512 (F and
// VL): x holds them in their order.
__attribute__((target("avx512f,avx512vl"))) inline bool QuantiseEight(__m512d x, const double* dither, int16_t* to,
                                                                       int64_t& clipped)
{
    const __m512d v = _mm512_mul_pd(x, _mm512_set1_pd(32768.0));
    const __m512d whole = _mm512_cvtepi32_pd(_mm512_cvttpd_epi32(v));
    const __mmask8 plain = _mm512_cmp_pd_mask(_mm512_abs_pd(v), _mm512_set1_pd(0x1.0p31), _CMP_LT_OQ) &
                           _mm512_cmp_pd_mask(whole, v, _CMP_NEQ_UQ);
    if (plain != 0xFF)
        return false;
    const __m512d w = _mm512_add_pd(_mm512_add_pd(v, _mm512_loadu_pd(dither)), _mm512_set1_pd(0.5));
    const __m512d held = _mm512_min_pd(_mm512_max_pd(w, _mm512_set1_pd(-32768.0)), _mm512_set1_pd(32767.0));
    const __m512d truncated = _mm512_cvtepi32_pd(_mm512_cvttpd_epi32(held));
    const __m512d floor = _mm512_mask_sub_pd(truncated, _mm512_cmp_pd_mask(truncated, held, _CMP_GT_OQ), truncated,
                                             _mm512_set1_pd(1.0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_cvtsepi32_epi16(_mm512_cvttpd_epi32(floor)));
    const __mmask8 beyond = _mm512_cmp_pd_mask(v, _mm512_set1_pd(32768.0), _CMP_GT_OQ) |
                            _mm512_cmp_pd_mask(v, _mm512_set1_pd(-32768.0), _CMP_LT_OQ);
    clipped += std::popcount(static_cast<unsigned>(beyond));
    return true;
}

// The dither's window for MakeDitherWindow on a processor with AVX-512 (F
// and DQ): the eight lanes side by side, each value as one generator gives
// it; eight steps of the lanes at a time are turned into eight runs of a
// lane's values.
__attribute__((target("avx512f,avx512dq"))) inline __m512i DitherStepEight(__m512i state)
{
    state = _mm512_xor_si512(state, _mm512_srli_epi64(state, 12));
    state = _mm512_xor_si512(state, _mm512_slli_epi64(state, 25));
    return _mm512_xor_si512(state, _mm512_srli_epi64(state, 27));
}

__attribute__((target("avx512f,avx512dq"))) inline void StoreLanes(const __m512d* steps, double* to, size_t stride)
{
    // steps[n][j] to to[j * stride + n], n and j 0 to 7.
    __m512d pairs[8];
    for (int k = 0; k < 4; ++k) {
        pairs[2 * k] = _mm512_unpacklo_pd(steps[2 * k], steps[2 * k + 1]);
        pairs[2 * k + 1] = _mm512_unpackhi_pd(steps[2 * k], steps[2 * k + 1]);
    }
    const __m512i low = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
    const __m512i high = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
    __m512d quads[8];
    for (int k = 0; k < 2; ++k)
        for (int odd = 0; odd < 2; ++odd) {
            const __m512d a = pairs[4 * k + odd], b = pairs[4 * k + 2 + odd];
            quads[4 * k + 2 * odd] = _mm512_permutex2var_pd(a, low, b);
            quads[4 * k + 2 * odd + 1] = _mm512_permutex2var_pd(a, high, b);
        }
    const __m512i first = _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0);
    const __m512i second = _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4);
    // quads[0]: lanes 0 and 4, [1]: 2 and 6, [2]: 1 and 5, [3]: 3 and 7.
    const size_t lanes[4] = {0, 2, 1, 3};
    for (int k = 0; k < 4; ++k) {
        _mm512_storeu_pd(to + lanes[k] * stride, _mm512_permutex2var_pd(quads[k], first, quads[k + 4]));
        _mm512_storeu_pd(to + (lanes[k] + 4) * stride, _mm512_permutex2var_pd(quads[k], second, quads[k + 4]));
    }
}

__attribute__((target("avx512f,avx512dq"))) inline void MakeDitherEight(uint64_t* lane, double* to, size_t perLane)
{
    const __m512i multiplier = _mm512_set1_epi64(static_cast<long long>(0x2545F4914F6CDD1Dull));
    __m512i state = _mm512_loadu_si512(lane);
    for (size_t n = 0; n < perLane; n += 8) {
        __m512d steps[8];
        for (int k = 0; k < 8; ++k) {
            const __m512i first = DitherStepEight(state);
            state = DitherStepEight(first);
            const __m512i bits = _mm512_sub_epi64(_mm512_srli_epi64(_mm512_mullo_epi64(first, multiplier), 11),
                                                  _mm512_srli_epi64(_mm512_mullo_epi64(state, multiplier), 11));
            steps[k] = _mm512_mul_pd(_mm512_cvtepi64_pd(bits), _mm512_set1_pd(0x1.0p-53));
        }
        StoreLanes(steps, to + n, perLane);
    }
    _mm512_storeu_si512(lane, state);
}

// Four frames of two channels in their order (left, right, left, ...).
__attribute__((target("avx512f,avx512vl"))) inline bool QuantiseFourFrames(const double* left, const double* right,
                                                                            const double* dither, int16_t* to,
                                                                            int64_t& clipped)
{
    const __m512i order = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512d x = _mm512_permutex2var_pd(_mm512_castpd256_pd512(_mm256_loadu_pd(left)), order,
                                             _mm512_castpd256_pd512(_mm256_loadu_pd(right)));
    return QuantiseEight(x, dither, to, clipped);
}

__attribute__((target("avx512f,avx512vl"))) inline bool QuantiseEightInARow(const double* samples,
                                                                             const double* dither, int16_t* to,
                                                                             int64_t& clipped)
{
    return QuantiseEight(_mm512_loadu_pd(samples), dither, to, clipped);
}
#endif

} // namespace

void TSampleConverter::MakeDitherWindow(std::vector<double>& window)
{
    static constexpr TDitherJump jump;
    constexpr size_t perLane = DitherLaneSteps / 2;
    uint64_t lane[DitherLanes];
    lane[0] = DitherState;
    for (size_t j = 1; j < DitherLanes; ++j)
        lane[j] = jump(lane[j - 1]);
    window.resize(DitherLanes * perLane);
    double* to = window.data();
#if defined(NAX_QUANTISE_EIGHT)
    static_assert(DitherLanes == 8 && perLane % 8 == 0);
    if (Width == TWidth::Eight && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) {
        MakeDitherEight(lane, to, perLane);
        DitherState = lane[DitherLanes - 1];
        return;
    }
#endif
    for (size_t n = 0; n < perLane; ++n)
        for (size_t j = 0; j < DitherLanes; ++j) {
            // Triangular dither of +-1 LSB: the difference of two uniform
            // values in a row. Both are multiples of 2^-53 below 1, so
            // their difference is exact, and the same as that of the two
            // whole numbers, scaled.
            const uint64_t first = DitherStep(lane[j]);
            const uint64_t second = DitherStep(first);
            lane[j] = second;
            to[j * perLane + n] = static_cast<double>(DitherBits(first) - DitherBits(second)) * 0x1.0p-53;
        }
    DitherState = lane[DitherLanes - 1];
}

void TSampleConverter::TakeDitherFrom(std::function<void(std::vector<double>&)> source)
{
    DitherSource = std::move(source);
}

void TSampleConverter::MakeDither()
{
    if (DitherSource)
        DitherSource(Dither);
    else
        MakeDitherWindow(Dither);
    DitherAt = 0;
}

void TSampleConverter::Quantise(const std::vector<double>& left, const std::vector<double>& right,
                                std::vector<int16_t>& out)
{
    const bool stereo = Out == 2;
    if (stereo && left.size() != right.size())
        throw ERiffException("Cannot resample: the channels are out of step");
    const size_t frames = left.size();
    const size_t start = out.size();
    out.resize(start + (stereo ? 2 : 1) * frames);
    int16_t* to = out.data() + start;
    // The window's values not yet taken.
    const double* dither = Dither.data() + DitherAt;
    const double* ditherEnd = Dither.data() + Dither.size();
    auto nextDither = [&] {
        if (dither == ditherEnd) {
            MakeDither();
            dither = Dither.data();
            ditherEnd = dither + Dither.size();
        }
        return *dither++;
    };
    int64_t clipped = 0;
    auto quantise = [&](double sample) {
        const double v = sample * 32768.0;
        int64_t q;
        if (std::fabs(v) < 0x1.0p62) {
            // Within the range of int64_t: truncation and back tells whole
            // numbers, and corrects to the floor, without a library call.
            const auto whole = static_cast<int64_t>(v);
            if (static_cast<double>(whole) == v) {
                q = whole; // 16 bits hold it: no dither
            } else {
                const double w = v + nextDither() + 0.5;
                q = static_cast<int64_t>(w);
                // Without a branch: the sign of a sample is no pattern to
                // foresee.
                q -= static_cast<int64_t>(static_cast<double>(q) > w);
            }
            clipped += static_cast<int64_t>(v > 32768.0) | static_cast<int64_t>(v < -32768.0);
        } else {
            // Far beyond full scale, infinite or not a number.
            double f;
            if (v == std::nearbyint(v))
                f = v;
            else
                f = std::floor(v + nextDither() + 0.5);
            ++clipped;
            if (std::isnan(f))
                f = 0;
            q = f > 0 ? 32767 : f < 0 ? -32768 : 0;
        }
        return static_cast<int16_t>(std::clamp<int64_t>(q, -32768, 32767));
    };
    // Frame by frame, left before right: the order of the samples in the
    // file, and of the dither values they take.
#if defined(NAX_QUANTISE_EIGHT)
    const bool eight =
        Width == TWidth::Eight && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
#endif
#if defined(__SSE2__)
    const bool two = Width != TWidth::One;
#endif
    // As many at once as are plain, and the dither's window holds values
    // for; one at a time otherwise.
    if (stereo) {
        for (size_t n = 0; n < frames;) {
#if defined(NAX_QUANTISE_EIGHT)
            if (eight && n + 4 <= frames && ditherEnd - dither >= 8 &&
                QuantiseFourFrames(left.data() + n, right.data() + n, dither, to + 2 * n, clipped)) {
                dither += 8;
                n += 4;
                continue;
            }
#endif
#if defined(__SSE2__)
            if (two && ditherEnd - dither >= 2 && QuantiseTwo(left[n], right[n], dither, to + 2 * n, clipped)) {
                dither += 2;
                ++n;
                continue;
            }
#endif
            to[2 * n] = quantise(left[n]);
            to[2 * n + 1] = quantise(right[n]);
            ++n;
        }
    } else {
        for (size_t n = 0; n < frames;) {
#if defined(NAX_QUANTISE_EIGHT)
            if (eight && n + 8 <= frames && ditherEnd - dither >= 8 &&
                QuantiseEightInARow(left.data() + n, dither, to + n, clipped)) {
                dither += 8;
                n += 8;
                continue;
            }
#endif
#if defined(__SSE2__)
            if (two && n + 2 <= frames && ditherEnd - dither >= 2 &&
                QuantiseTwo(left[n], left[n + 1], dither, to + n, clipped)) {
                dither += 2;
                n += 2;
                continue;
            }
#endif
            to[n] = quantise(left[n]);
            ++n;
        }
    }
    DitherAt = static_cast<size_t>(dither - Dither.data());
    ClippedCount += clipped;
}

// ------------------------------------------------------------------ source

TConvertedSource::TConvertedSource(const std::string& fileName, TUserInterface& ui,
                                   std::function<void(const std::string&)> say, bool readAhead)
    : UI(ui), Say(std::move(say)), FileName(fileName), ReadAhead(readAhead)
{
    SF_INFO info;
    SNDFILE* file = OpenSoundFile(fileName, info);
    File = file;
    try {
        FileFacts = FactsOf(info);
        CheckFacts(fileName, FileFacts);
        std::vector<int> roles(static_cast<size_t>(info.channels));
        if (info.channels <= 2 ||
            sf_command(file, SFC_GET_CHANNEL_MAP_INFO, roles.data(), static_cast<int>(roles.size() * sizeof(int))) !=
                SF_TRUE)
            roles.clear();
        Converter = std::make_unique<TSampleConverter>(info.channels, info.samplerate, roles);
    } catch (...) {
        sf_close(file);
        File = nullptr;
        throw;
    }
    // Integer data is read as it is; float data as it is, not clipped here.
    sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    FramesLeft = Converter->OutFrames(FileFacts.Frames);
    Input.resize(BlockFrames * static_cast<size_t>(info.channels));
    Open = true;
}

TConvertedSource::~TConvertedSource()
{
    Ahead.reset(); // its threads end first
    if (Converter && Converter->Clipped() > 0 && Say)
        Say("Warning: " + FileName + ": " + std::to_string(Converter->Clipped()) +
            " samples beyond full scale were clipped");
    if (File)
        sf_close(static_cast<SNDFILE*>(File));
}

uint64_t TConvertedSource::DataSize() const
{
    return Open ? static_cast<uint64_t>(Converter->OutFrames(FileFacts.Frames)) *
                      static_cast<uint64_t>(Converter->OutChannels()) * 2
                : 0;
}

int32_t TConvertedSource::Channels() const
{
    return Open ? Converter->OutChannels() : 0;
}

int32_t TConvertedSource::SampleRate() const
{
    return Open ? Converter->OutRate() : 0;
}

int32_t TConvertedSource::BitsPerSample() const
{
    return Open ? 16 : 0;
}

int32_t TConvertedSource::FrameCount() const
{
    if (!Open)
        return 0;
    const auto bytes = static_cast<uint64_t>(WaveFrameBytes(SampleRate(), Channels(), 16));
    return static_cast<int32_t>(std::min<uint64_t>(DataSize() / bytes, INT32_MAX));
}

std::string TConvertedSource::Description() const
{
    return ConversionText(FileFacts);
}

namespace {

// Blocks either read-ahead thread may have made before they are taken
// (about 85 ms of sound each): enough to ride out an uneven pace on either
// side, few enough to keep memory flat.
constexpr size_t BlocksAhead = 32;

// A bounded queue from one thread to another. A giver that found it full
// waits until half of it was taken, and a taker that found it empty until
// a quarter of it was filled (or the end): on a busy machine every wait may
// cost the thread its processor for a while, and every wake-up the other
// thread the time to make it, so each then makes a good run.
template <class T>
class TQueue {
public:
    // Waits for room; false when the queue was stopped.
    bool Push(T item)
    {
        std::unique_lock<std::mutex> hold(Lock);
        if (Items.size() >= BlocksAhead) {
            GiverWaits = true;
            Room.wait(hold, [this] { return Stopped || Items.size() <= BlocksAhead / 2; });
            GiverWaits = false;
        }
        if (Stopped)
            return false;
        Items.push_back(std::move(item));
        const bool wake = TakerWaits && Items.size() >= BlocksAhead / 4;
        hold.unlock();
        if (wake)
            Filled.notify_one();
        return true;
    }
    // The next item; nothing when the queue was stopped, or finished and
    // taken. A failure it was finished with is thrown instead, after the
    // items before it.
    std::optional<T> Pop()
    {
        std::unique_lock<std::mutex> hold(Lock);
        if (!Stopped && !Finished && Items.empty()) {
            TakerWaits = true;
            Filled.wait(hold, [this] { return Stopped || Finished || Items.size() >= BlocksAhead / 4; });
            TakerWaits = false;
        }
        if (Stopped)
            return std::nullopt;
        if (Items.empty()) {
            if (Failure)
                std::rethrow_exception(std::exchange(Failure, nullptr));
            return std::nullopt;
        }
        T item = std::move(Items.front());
        Items.pop_front();
        const bool wake = GiverWaits && Items.size() <= BlocksAhead / 2;
        hold.unlock();
        if (wake)
            Room.notify_one();
        return item;
    }
    // No more items (failure: why).
    void Finish(std::exception_ptr failure)
    {
        {
            std::lock_guard<std::mutex> hold(Lock);
            Finished = true;
            Failure = std::move(failure);
        }
        Filled.notify_all();
    }
    // The taking side is gone: every wait ends.
    void Stop()
    {
        {
            std::lock_guard<std::mutex> hold(Lock);
            Stopped = true;
        }
        Filled.notify_all();
        Room.notify_all();
    }

private:
    std::mutex Lock;
    std::condition_variable Filled; // a quarter of the queue is filled, or the end
    std::condition_variable Room;   // half of the queue is free
    std::deque<T> Items;
    std::exception_ptr Failure;
    bool Finished = false;
    bool Stopped = false;
    bool GiverWaits = false;
    bool TakerWaits = false;
};

// What a read-ahead thread throws to leave when the source is closed.
struct TStopped {};

} // namespace

// Five threads: one reads the file, the left one prepares the left (or
// only) channel of each block, the right one the right channel of the same
// blocks, one quantises the two together, with the dither values another
// one makes ahead.
class TConvertedSource::TReadAhead {
public:
    struct TRead {
        std::vector<double> Frames; // of a file of 1 or more than 2 channels
        // The two channels of a stereo file, taken out of the frames by the
        // reading thread: the threads that resample them have the more to do.
        std::vector<double> Channels[2];
        size_t Count = 0;  // frames read
        bool Last = false; // the file has ended
    };
    struct TPrepared {
        std::vector<double> Samples;
        bool Last = false;
    };
    struct TBlock {
        std::vector<int16_t> Samples;
        int64_t Clipped = 0;
    };

    explicit TReadAhead(TConvertedSource& source) : Source(source), Stereo(source.Converter->OutChannels() == 2)
    {
        // The dither's values are the same whatever the samples: a thread
        // of their own makes them ahead.
        Source.Converter->TakeDitherFrom([this](std::vector<double>& window) {
            std::optional<std::vector<double>> next = DitherWindows.Pop();
            if (!next)
                throw TStopped{};
            window.swap(*next);
        });
        Dithering = std::thread([this] { DitherLoop(); });
        Reading = std::thread([this] { ReadLoop(); });
        Left = std::thread([this] { PrepareLoop(0, LeftIn, LeftOut); });
        if (Stereo)
            Right = std::thread([this] { PrepareLoop(1, RightIn, RightOut); });
        Quantising = std::thread([this] { QuantiseLoop(); });
    }
    ~TReadAhead()
    {
        for (auto* queue : {&LeftOut, &RightOut})
            queue->Stop();
        for (auto* queue : {&LeftIn, &RightIn})
            queue->Stop();
        Blocks.Stop();
        DitherWindows.Stop();
        for (std::thread* t : {&Dithering, &Reading, &Left, &Right, &Quantising})
            if (t->joinable())
                t->join();
        Source.Converter->TakeDitherFrom(nullptr);
    }
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    // The next block's samples of the left (or only) and the right channel;
    // true when it is the last the file gives.
    bool Take(std::vector<double>& left, std::vector<double>& right)
    {
        std::optional<TPrepared> l = LeftOut.Pop();
        if (!l) {
            // The left side stops early only when the right one failed:
            // its failure is the one to tell.
            if (Stereo)
                while (RightOut.Pop()) {
                }
            throw TStopped{};
        }
        left.swap(l->Samples);
        if (!Stereo)
            return l->Last;
        std::optional<TPrepared> r = RightOut.Pop();
        if (!r)
            throw TStopped{};
        right.swap(r->Samples);
        return l->Last;
    }

    TQueue<TBlock> Blocks;

private:
    void DitherLoop()
    {
        try {
            for (;;) {
                std::vector<double> window;
                Source.Converter->MakeDitherWindow(window);
                if (!DitherWindows.Push(std::move(window)))
                    return;
            }
        } catch (...) {
            DitherWindows.Finish(std::current_exception());
        }
    }

    void ReadLoop()
    {
        try {
            const bool split = Source.FileFacts.Channels == 2;
            std::vector<double> stereo; // a stereo file's frames, before they are split
            for (;;) {
                auto read = std::make_shared<TRead>();
                std::vector<double>& frames = split ? stereo : read->Frames;
                frames.resize(BlockFrames * static_cast<size_t>(Source.FileFacts.Channels));
                const sf_count_t got = sf_readf_double(static_cast<SNDFILE*>(Source.File), frames.data(),
                                                       static_cast<sf_count_t>(BlockFrames));
                read->Count = got > 0 ? static_cast<size_t>(got) : 0;
                read->Last = got <= 0;
                if (split) {
                    for (auto& channel : read->Channels)
                        channel.resize(read->Count);
                    for (size_t n = 0; n < read->Count; ++n) {
                        read->Channels[0][n] = stereo[2 * n];
                        read->Channels[1][n] = stereo[2 * n + 1];
                    }
                }
                if (!LeftIn.Push(read) || (Stereo && !RightIn.Push(read)))
                    break; // closed, or a side failed
                if (read->Last)
                    break;
            }
            LeftIn.Finish(nullptr);
        } catch (...) {
            LeftIn.Finish(std::current_exception());
        }
        RightIn.Finish(nullptr);
    }

    // The loop of the thread that prepares one channel.
    void PrepareLoop(int32_t channel, TQueue<std::shared_ptr<const TRead>>& in, TQueue<TPrepared>& out)
    {
        try {
            while (std::optional<std::shared_ptr<const TRead>> read = in.Pop()) {
                TPrepared p;
                p.Last = (*read)->Last;
                const TRead& r = **read;
                const int32_t inputs = Source.FileFacts.Channels;
                if (inputs <= 2) {
                    // A mono file's frames are its channel.
                    const double* samples =
                        inputs == 1 ? r.Frames.data() : r.Channels[static_cast<size_t>(channel)].data();
                    Source.Converter->ResampleChannel(channel, samples, r.Count, p.Samples);
                } else {
                    Source.Converter->PrepareChannel(channel, r.Frames.data(), r.Count, p.Samples);
                }
                if (!out.Push(std::move(p)))
                    return;
                if ((*read)->Last)
                    break;
            }
            out.Finish(nullptr);
        } catch (...) {
            out.Finish(std::current_exception());
            // The file is read no further.
            LeftIn.Stop();
            RightIn.Stop();
        }
    }

    void QuantiseLoop()
    {
        try {
            for (;;) {
                TBlock block;
                if (!Source.Produce(block.Samples, block.Clipped, this))
                    break;
                if (!Blocks.Push(std::move(block)))
                    return;
            }
            Blocks.Finish(nullptr);
        } catch (const TStopped&) {
            // closed before the end
        } catch (...) {
            Blocks.Finish(std::current_exception());
        }
    }

    TConvertedSource& Source;
    const bool Stereo;
    TQueue<std::shared_ptr<const TRead>> LeftIn;
    TQueue<std::shared_ptr<const TRead>> RightIn;
    TQueue<TPrepared> LeftOut;
    TQueue<TPrepared> RightOut;
    TQueue<std::vector<double>> DitherWindows;
    std::thread Dithering;
    std::thread Reading;
    std::thread Left;
    std::thread Right;
    std::thread Quantising;
};

void TConvertedSource::PrepareNext(bool& last)
{
    const sf_count_t got =
        sf_readf_double(static_cast<SNDFILE*>(File), Input.data(), static_cast<sf_count_t>(BlockFrames));
    last = got <= 0;
    for (int32_t c = 0; c < Converter->OutChannels(); ++c) {
        std::vector<double>& samples = Prepared[static_cast<size_t>(c)];
        samples.clear();
        Converter->PrepareChannel(c, Input.data(), got > 0 ? static_cast<size_t>(got) : 0, samples);
    }
}

bool TConvertedSource::Produce(std::vector<int16_t>& block, int64_t& clipped, TReadAhead* ahead)
{
    block.clear();
    while (block.empty() && FramesLeft > 0) {
        if (InputDone) {
            // The file held fewer samples than it said, or the resampler
            // gave a few less than the rate ratio: silence makes up the count.
            block.assign(static_cast<size_t>(std::min<int64_t>(FramesLeft, BlockFrames)) *
                             static_cast<size_t>(Converter->OutChannels()),
                         0);
            break;
        }
        bool last = false;
        if (ahead)
            last = ahead->Take(Prepared[0], Prepared[1]);
        else
            PrepareNext(last);
        if (last)
            InputDone = true;
        Converter->Quantise(Prepared[0], Prepared[1], block);
    }
    // No more than the length told.
    const auto room = static_cast<size_t>(FramesLeft) * static_cast<size_t>(Converter->OutChannels());
    if (block.size() > room)
        block.resize(room);
    FramesLeft -= static_cast<int64_t>(block.size() / static_cast<size_t>(Converter->OutChannels()));
    clipped = Converter->Clipped();
    return !block.empty();
}

bool TConvertedSource::NextBlock()
{
    PendingAt = 0;
    if (!Ahead)
        return Produce(Pending, ClippedSoFar, nullptr);
    std::optional<TReadAhead::TBlock> block = Ahead->Blocks.Pop();
    if (!block) {
        Pending.clear();
        return false;
    }
    Pending = std::move(block->Samples);
    ClippedSoFar = block->Clipped;
    return true;
}

int32_t TConvertedSource::Read(void* buffer, int32_t count)
{
    if (!Open) {
        UI.ShowError("File not open for reading!");
        return 0;
    }
    if (!Announced) {
        Announced = true;
        if (Say)
            Say(FileName + ": " + Description());
        if (ReadAhead)
            Ahead = std::make_unique<TReadAhead>(*this);
    }
    auto* out = static_cast<unsigned char*>(buffer);
    // Whole 16-bit samples only.
    const int32_t want = count > 0 ? count & ~1 : 0;
    int32_t done = 0;
    while (done < want) {
        if (PendingAt == Pending.size() && !NextBlock())
            break;
        const size_t n = std::min(static_cast<size_t>(want - done) / 2, Pending.size() - PendingAt);
        const int16_t* from = Pending.data() + PendingAt;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out + done, from, n * 2);
        } else {
            for (size_t i = 0; i < n; ++i) {
                const auto v = static_cast<uint16_t>(from[i]);
                out[done + 2 * static_cast<int32_t>(i)] = static_cast<unsigned char>(v);
                out[done + 2 * static_cast<int32_t>(i) + 1] = static_cast<unsigned char>(v >> 8);
            }
        }
        PendingAt += n;
        done += static_cast<int32_t>(n * 2);
    }
    if (done != count)
        Open = false; // as the WAVE reader: every later read shows the message
    return done;
}

// ------------------------------------------------------------------ facts

TSoundFileFacts SoundFileFacts(const std::string& fileName)
{
    SF_INFO info;
    SNDFILE* file = OpenSoundFile(fileName, info);
    TSoundFileFacts f = FactsOf(info);
    sf_close(file);
    return f;
}

std::string ConversionText(const TSoundFileFacts& f)
{
    const int32_t outChannels = f.Channels == 1 ? 1 : 2;
    const int32_t outRate = EncoderRate(f.SampleRate) ? f.SampleRate : 44100;
    return std::to_string(f.SampleRate) + " Hz " + f.Encoding + " " + ChannelText(f.Channels) + " -> " +
           std::to_string(outRate) + " Hz 16-bit " + ChannelText(outChannels);
}

bool KeepsWaveReadersWord(const std::string& fileName, const ERiffException& refusal)
{
    // Built up in place: GCC 12 warns of an overlapping copy in the sum of a
    // literal and a temporary string that it cannot have.
    std::string notWave = " ";
    notWave += ExtractFileName(fileName);
    notWave += " is not a .WAV file";
    return FileKindOf(fileName) == TFileKind::fkWave || refusal.Message != notWave;
}

std::unique_ptr<TPCMSource> OpenEncodeInput(const std::string& fileName, TUserInterface& ui,
                                            std::function<void(const std::string&)> say, bool readAhead)
{
    try {
        return std::make_unique<TRiffStream>(fileName, fmOpenRead, ui);
    } catch (const ERiffException& riff) {
        try {
            return std::make_unique<TConvertedSource>(fileName, ui, std::move(say), readAhead);
        } catch (const ERiffException& other) {
            if (KeepsWaveReadersWord(fileName, riff))
                throw riff;
            throw other;
        }
    }
}

} // namespace nax
