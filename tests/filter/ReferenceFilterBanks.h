// The filter banks written straight from the algorithm, in the plain direct
// form: the filter's fast kernels are checked against them bit for bit, and
// the benchmarks measure them for comparison. Needs nothing but the filter.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "filter/ZelkFilter.h"
#include "ZelkFilterTestPeer.h"

using FilterPeer = nax::TZelkFilterTestPeer;

namespace filtertest {

// The synthesis bank exactly as written: element-by-element shift of V,
// each V[i] summed over k in order, U built from the V vector, 16-term sums.
struct ReferenceSynthesis {
    // V carries over from slot to slot with the newest 64 values in front. A reference must
    // therefore be fed the same frames as the filter, from the same zero start.
    double V[2][1024] = {};
    int32_t PCM[768] = {};

    void Frame(const nax::TZelkFilter& f, const nax::TSubbandBlock& block)
    {
        for (int s = 0; s < 12; ++s)
            Slot(f, block, s);
    }

    void Slot(const nax::TZelkFilter& f, const nax::TSubbandBlock& block, int s)
    {
        for (int h = 0; h < 2; ++h) {
            double* v = V[h];
            // Runs from the top down so that each source is read before it is overwritten. Going
            // up would repeat the first 64 values all through V.
            for (int k = 1023; k >= 64; --k)
                v[k] = v[k - 64];
            for (int i = 63; i >= 0; --i) {
                // Summing in the order of k is part of the definition: floating-point addition is
                // not associative, and another order could change the last bit.
                v[i] = 0.0;
                for (int k = 0; k < 32; ++k)
                    v[i] = v[i] + FilterPeer::CosineMatrix(f)[i][k] * block[384 * h + 32 * s + k];
            }
            double u[512];
            for (int a = 0; a < 8; ++a)
                for (int b = 0; b < 64; ++b)
                    u[64 * a + b] = b < 32 ? v[128 * a + b] : v[128 * a + 64 + b];
            for (int j = 0; j < 512; ++j)
                u[j] = u[j] * FilterPeer::SynthesisWindow(f)[j];
            for (int t = 0; t < 32; ++t) {
                double sum = 0.0;
                for (int r = 0; r < 16; ++r)
                    sum = sum + u[32 * r + t];
                // With the default rounding mode, halves go to the even neighbour, so 2.5 becomes
                // 2. Clipping comes after rounding, and before the cast, which is undefined for
                // values outside int32.
                double p = std::nearbyint(sum * 32768.0);
                if (p > 32767)
                    p = 32767;
                if (p < -32768)
                    p = -32768;
                // The channels are interleaved: slot 1, t = 0, right channel lands at 2 * 32 + 1 =
                // 65.
                PCM[2 * (32 * s + t) + h] = static_cast<int32_t>(p);
            }
        }
    }
};

// The analysis bank exactly as written, with its own interpolators.
struct ReferenceAnalysis {
    double X[2][512] = {};
    double D[2][20] = {};
    double Y[2][64] = {};
    double Out[768] = {};
    int32_t PeakLeft = 0;
    int32_t PeakRight = 0;

    static double Interpolate(double* d, bool up2, bool up4, double x)
    {
        static const int tap2[17] = {-2, -2, 4, 8, -1, -12, 2, 40, 61, 40, 2, -12, -1, 8, 4, -2, -2};
        static const int tap4[19] = {-1, -2, -4, -4, -2, 4, 12, 20, 27, 30, 27, 20, 12, 4, -2, -4, -4, -2, -1};
        const int* tap = up2 ? tap2 : tap4;
        const int n = up2 ? 17 : 19;
        // Without upsampling the sample passes straight through and the delay line is left as it
        // was.
        if (!up2 && !up4)
            return x;
        // The sum uses the delay line before x enters it, so a sample first affects the output one
        // call later.
        double y = 0.0;
        for (int k = 0; k < n; ++k)
            y = y + (tap[k] / 128.0) * d[k];
        for (int k = n - 1; k >= 1; --k)
            d[k] = d[k - 1];
        d[0] = x;
        return y;
    }

    void Frame(const nax::TZelkFilter& f, const int32_t* pcm, bool up2, bool up4)
    {
        for (int s = 0; s < 12; ++s) {
            for (int h = 0; h < 2; ++h)
                for (int k = 511; k >= 32; --k)
                    X[h][k] = X[h][k - 32];
            // Peaks cover one frame, so they are cleared in its first slot only.
            if (s == 0)
                PeakLeft = PeakRight = 0;
            for (int t = 0; t < 32; ++t) {
                int n = 32 * s + t;
                // The newest sample goes to the lowest index. Dividing by 131072, which is 4 *
                // 32768, takes out the factor of 4 applied on reading, so a 16-bit word of 1000
                // enters as 1000 / 32768.
                X[0][31 - t] = Interpolate(D[0], up2, up4, pcm[2 * n] / 131072.0);
                X[1][31 - t] = Interpolate(D[1], up2, up4, pcm[2 * n + 1] / 131072.0);
                PeakLeft = std::max(PeakLeft, std::abs(pcm[2 * n]));
                PeakRight = std::max(PeakRight, std::abs(pcm[2 * n + 1]));
            }
            // The 512 windowed samples are folded into 64 sums of 8 terms, and the matrix turns
            // those into 32 sub-band values.
            for (int h = 0; h < 2; ++h) {
                for (int j = 0; j < 64; ++j) {
                    Y[h][j] = 0.0;
                    for (int r = 0; r < 8; ++r)
                        Y[h][j] = Y[h][j] + X[h][64 * r + j] * FilterPeer::AnalysisWindow(f)[64 * r + j];
                }
                for (int i = 0; i < 32; ++i) {
                    double sum = 0.0;
                    for (int k = 0; k < 64; ++k)
                        sum = sum + FilterPeer::CosineMatrix(f)[i][k] * Y[h][k];
                    Out[384 * h + 32 * s + i] = sum;
                }
            }
        }
    }
};

} // namespace filtertest
