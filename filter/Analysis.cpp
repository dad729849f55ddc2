// The analysis filter bank with its input up-sampling interpolators and the
// per-frame peak meter: 32 new PCM pairs per slot become 32 sub-band samples
// per channel.
//
// Every sum keeps the order of the direct form: Y[j] over r = 0..7, each
// sub-band sample over k = 0..63, both starting from 0.0. The kernels work
// on independent sums side by side, and the input FIFO is a ring whose
// start moves back 32 entries per slot instead of being shifted. The
// interpolator works out the 32 outputs of a slot side by side, each still
// summed over its taps in order.
#include "filter/SimdSupport.h"
#include "filter/ZelkFilter.h"

#include <cstring>

namespace nax {

using namespace simd;

namespace detail {

struct AnalysisState {
    double* RingLeft;
    double* RingRight;
    int32_t Base;
    double* InterpolatorLeft;
    double* InterpolatorRight;
    bool Upsample2;
    bool Upsample4;
    const double* Window;
    const double* Matrix;
};

} // namespace detail

using detail::AnalysisState;

namespace {

// Interpolation filter taps, in units of 1/128.
constexpr double Tap2x[17] = {-2 / 128.0, -2 / 128.0, 4 / 128.0,   8 / 128.0,  -1 / 128.0, -12 / 128.0,
                              2 / 128.0,  40 / 128.0, 61 / 128.0,  40 / 128.0, 2 / 128.0,  -12 / 128.0,
                              -1 / 128.0, 8 / 128.0,  4 / 128.0,   -2 / 128.0, -2 / 128.0};
constexpr double Tap4x[19] = {-1 / 128.0, -2 / 128.0, -4 / 128.0, -4 / 128.0, -2 / 128.0, 4 / 128.0,  12 / 128.0,
                              20 / 128.0, 27 / 128.0, 30 / 128.0, 27 / 128.0, 20 / 128.0, 12 / 128.0, 4 / 128.0,
                              -2 / 128.0, -4 / 128.0, -4 / 128.0, -2 / 128.0, -1 / 128.0};

template <int N>
double RunInterpolator(const double (&taps)[N], double* d, double x)
{
    double y = 0.0;
    for (int k = 0; k < N; ++k)
        y = y + taps[k] * d[k];
    for (int k = N - 1; k >= 1; --k)
        d[k] = d[k - 1];
    d[0] = x;
    return y;
}

double Interpolate(bool upsample2, bool upsample4, double* d, double x)
{
    if (upsample2)
        return RunInterpolator(Tap2x, d, x);
    if (upsample4)
        return RunInterpolator(Tap4x, d, x);
    return x;
}

int32_t Magnitude(int32_t v)
{
    if (v == INT32_MIN)
        return INT32_MAX;
    return v < 0 ? -v : v;
}

// Window, partial sums and matrixing of one channel: out[i] for i = 0..31.
template <class T>
NAX_INLINE void AnalyzeChannel(const double* ring, int32_t base, const double* window, const double* cols, double* out)
{
    using V = typename T::V;
    constexpr int Group = 8 * T::L; // eight chains of sums side by side
    double y[64];
    // Y[j] takes X[64r + j]; each run of 32 consecutive X entries starting
    // at a multiple of 32 lies in one piece of the ring.
    for (int g = 0; g < 64; g += Group) {
        V acc[8];
#pragma GCC unroll 16
        for (int q = 0; q < 8; ++q)
            acc[q] = V{};
        for (int r = 0; r < 8; ++r) {
            const double* x = ring + ((base + 64 * r + (g & 32)) & 511) + (g & 31);
            const double* c = window + 64 * r + g;
#pragma GCC unroll 16
            for (int q = 0; q < 8; ++q) {
                V a;
                V b;
                NAX_LOAD(a, x + T::L * q);
                NAX_LOAD(b, c + T::L * q);
                acc[q] = acc[q] + a * b;
            }
        }
#pragma GCC unroll 16
        for (int q = 0; q < 8; ++q)
            NAX_STORE(y + g + T::L * q, acc[q]);
    }
    for (int g = 0; g < 32; g += Group) {
        V acc[8];
#pragma GCC unroll 16
        for (int q = 0; q < 8; ++q)
            acc[q] = V{};
        for (int k = 0; k < 64; ++k) {
            const double b = y[k];
            const double* m = cols + 32 * k + g;
#pragma GCC unroll 16
            for (int q = 0; q < 8; ++q) {
                V a;
                NAX_LOAD(a, m + T::L * q);
                acc[q] = acc[q] + a * b;
            }
        }
#pragma GCC unroll 16
        for (int q = 0; q < 8; ++q)
            NAX_STORE(out + g + T::L * q, acc[q]);
    }
}

// The interpolator over the 32 samples of a slot at once: the same outputs,
// each summed over the taps in order, and the same delay line afterwards as
// 32 steps of Interpolate. x[0..31] in, y[0..31] out.
template <class T, int N>
NAX_INLINE void InterpolateSlot(const double (&taps)[N], double* d, const double* x, double* y)
{
    using V = typename T::V;
    constexpr int Group = 8 * T::L; // eight chains of sums side by side
    // The samples in time order: the delay line (d[0] the most recent), then x.
    double line[N + 32];
    for (int k = 0; k < N; ++k)
        line[N - 1 - k] = d[k];
    for (int t = 0; t < 32; ++t)
        line[N + t] = x[t];
    for (int g = 0; g < 32; g += Group) {
        V acc[8];
#pragma GCC unroll 16
        for (int q = 0; q < 8; ++q)
            acc[q] = V{};
        // Output t takes d[k] = line[N + t - 1 - k].
        for (int k = 0; k < N; ++k) {
            const double tap = taps[k];
#pragma GCC unroll 16
            for (int q = 0; q < 8; ++q) {
                V a;
                NAX_LOAD(a, line + N + g + T::L * q - 1 - k);
                acc[q] = acc[q] + tap * a;
            }
        }
#pragma GCC unroll 16
        for (int q = 0; q < 8; ++q)
            NAX_STORE(y + g + T::L * q, acc[q]);
    }
    for (int k = 0; k < N; ++k)
        d[k] = line[N + 31 - k];
}


// One slot of both channels: the 32 new inputs of each (earliest first)
// through the interpolator into the FIFO, then the sub-band samples.
template <class T>
NAX_INLINE void AnalysisBody(const AnalysisState& a, const double* inLeft, const double* inRight, double* outLeft,
                             double* outRight)
{
    double xl[32];
    double xr[32];
    if (a.Upsample2) {
        InterpolateSlot<T>(Tap2x, a.InterpolatorLeft, inLeft, xl);
        InterpolateSlot<T>(Tap2x, a.InterpolatorRight, inRight, xr);
    } else if (a.Upsample4) {
        InterpolateSlot<T>(Tap4x, a.InterpolatorLeft, inLeft, xl);
        InterpolateSlot<T>(Tap4x, a.InterpolatorRight, inRight, xr);
    } else {
        std::memcpy(xl, inLeft, sizeof xl);
        std::memcpy(xr, inRight, sizeof xr);
    }
    // The first sample of the slot lands in X[31], the last in X[0].
    double* fl = a.RingLeft + a.Base;
    double* fr = a.RingRight + a.Base;
    for (int t = 0; t < 32; ++t) {
        fl[31 - t] = xl[t];
        fr[31 - t] = xr[t];
    }
    AnalyzeChannel<T>(a.RingLeft, a.Base, a.Window, a.Matrix, outLeft);
    AnalyzeChannel<T>(a.RingRight, a.Base, a.Window, a.Matrix, outRight);
}

} // namespace

namespace detail {

NAX_TARGET_DEFAULT void AnalysisKernel(const AnalysisState& a, const double* inLeft, const double* inRight,
                                       double* outLeft, double* outRight)
{
    AnalysisBody<Narrow>(a, inLeft, inRight, outLeft, outRight);
}

#if NAX_MULTIVERSION
NAX_TARGET_AVX2 void AnalysisKernel(const AnalysisState& a, const double* inLeft, const double* inRight,
                                    double* outLeft, double* outRight)
{
    AnalysisBody<Wide>(a, inLeft, inRight, outLeft, outRight);
}
#endif

} // namespace detail

double TZelkFilter::InterpolateLeft(double x)
{
    return Interpolate(Upsample2, Upsample4, InterpolatorLeft, x);
}

double TZelkFilter::InterpolateRight(double x)
{
    return Interpolate(Upsample2, Upsample4, InterpolatorRight, x);
}

void TZelkFilter::AnalyzeSlot(int slot)
{
    HistoryBase = (HistoryBase - 32) & 511;
    if (slot == 0) {
        PeakLeft = 0;
        PeakRight = 0;
    }
    double inLeft[32];
    double inRight[32];
    for (int t = 0; t < 32; ++t) {
        const int n = 32 * slot + t;
        const int32_t l = PCMSamples[2 * n];
        const int32_t r = PCMSamples[2 * n + 1];
        inLeft[t] = l / 131072.0;
        inRight[t] = r / 131072.0;
        if (Magnitude(l) > PeakLeft)
            PeakLeft = Magnitude(l);
        if (Magnitude(r) > PeakRight)
            PeakRight = Magnitude(r);
    }
    const AnalysisState state{HistoryLeft, HistoryRight, HistoryBase,    InterpolatorLeft, InterpolatorRight,
                              Upsample2,   Upsample4,    AnalysisWindow, MatrixByColumn};
    double* out = Block.Samples.data() + 32 * slot;
    detail::AnalysisKernel(state, inLeft, inRight, out, out + 384);
}

uint16_t TZelkFilter::PeakLevels()
{
    if (PeakRight > 131071)
        PeakRight = 131071;
    if (PeakLeft > 131071)
        PeakLeft = 131071;
    return static_cast<uint16_t>((PeakRight / 512) * 256 + (PeakLeft / 512));
}

} // namespace nax
