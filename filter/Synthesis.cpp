// The synthesis filter bank: one slot of 32 sub-band samples per channel
// becomes 32 PCM pairs. Matrixing into the 1024-entry V vector, the U vector
// of 512 windowed values and the 16-term sums, then scaling to 16 bits with
// rounding half to even and clipping.
//
// The order of the arithmetic is that of the direct form: each V[i] is
// summed over k = 0..31 in this order starting from 0.0, each output over
// r = 0..15 in this order starting from 0.0, every partial sum a double.
// The kernel only changes which independent sums are worked on side by
// side; rows of the cosine matrix that are exactly the negation or a copy
// of another row are taken from that row's sum; and the V vector is a ring
// whose start moves back one block per slot instead of being shifted. So
// the results are bit for bit those of the direct form.
#include "filter/SimdSupport.h"
#include "filter/ZelkFilter.h"

namespace nax {

using namespace simd;

namespace detail {

struct SynthesisTables {
    const double* Rows; // worked-out rows by column
    int32_t RowCount;   // a multiple of 4, 36..64
    const int8_t* ExtraRows;
    int32_t ExtraCount;
    const int16_t* WindowIndex;
    const double* Window;
};

} // namespace detail

using detail::SynthesisTables;

namespace {

constexpr double RoundingMagic = 6755399441055744.0; // 1.5 * 2^52


// NV vectors of rows starting at row0 of the column-ordered rows (stride
// doubles per column), times the 32 sub-band samples of both channels.
template <class T, int NV>
NAX_INLINE void MatrixRows(const double* cols, int stride, int row0, const double* sl, const double* sr, double* yl,
                           double* yr)
{
    using V = typename T::V;
    V al[NV];
    V ar[NV];
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v) {
        al[v] = V{};
        ar[v] = V{};
    }
    for (int k = 0; k < 32; ++k) {
        const double* c = cols + stride * k + row0;
        const double bl = sl[k];
        const double br = sr[k];
#pragma GCC unroll 16
        for (int v = 0; v < NV; ++v) {
            V n;
            NAX_LOAD(n, c + T::L * v);
            al[v] = al[v] + n * bl;
            ar[v] = ar[v] + n * br;
        }
    }
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v) {
        NAX_STORE(yl + row0 + T::L * v, al[v]);
        NAX_STORE(yr + row0 + T::L * v, ar[v]);
    }
}

// All worked-out rows (a multiple of 4), in blocks of four vectors.
template <class T>
NAX_INLINE void Matrix(const double* cols, int rows, const double* sl, const double* sr, double* yl, double* yr)
{
    constexpr int Block = 4 * T::L;
    int row0 = 0;
    for (; row0 + Block <= rows; row0 += Block)
        MatrixRows<T, 4>(cols, rows, row0, sl, sr, yl, yr);
    switch ((rows - row0) / T::L) {
    case 3:
        MatrixRows<T, 3>(cols, rows, row0, sl, sr, yl, yr);
        break;
    case 2:
        MatrixRows<T, 2>(cols, rows, row0, sl, sr, yl, yr);
        break;
    case 1:
        MatrixRows<T, 1>(cols, rows, row0, sl, sr, yl, yr);
        break;
    default:
        break;
    }
}

// The 64 new V entries from the worked-out rows y: y[0..15] are rows
// 0..15, y[16..31] rows 33..48, y[32] row 16, then the extra rows. Row
// 32 - i is the negation of row i (i = 0..15) and row 96 - i the copy of row
// i (i = 49..63), except the extra rows, which are worked out themselves.
// 0.0 - y is what the direct sum over a negated row gives, down to the sign
// of a zero result.
NAX_INLINE void ExpandExtras(const double* y, const int8_t* extraRows, int extraCount, double* v)
{
    v[16] = y[32];
    for (int e = 0; e < extraCount; ++e)
        v[extraRows[e]] = y[33 + e];
}

NAX_INLINE void Expand(Narrow, const double* y, const int8_t* extraRows, int extraCount, double* v)
{
    for (int i = 0; i < 16; ++i) {
        v[i] = y[i];
        v[33 + i] = y[16 + i];
        v[32 - i] = 0.0 - y[i];
    }
    for (int i = 49; i <= 63; ++i)
        v[i] = y[96 - i - 17];
    ExpandExtras(y, extraRows, extraCount, v);
}

// Four doubles from p, in reverse order.
#define NAX_REVERSED(dst, p)                                           \
    do {                                                               \
        V4 loaded_;                                                    \
        NAX_LOAD(loaded_, (p));                                        \
        (dst) = __builtin_shufflevector(loaded_, loaded_, 3, 2, 1, 0); \
    } while (0)

NAX_INLINE void Expand(Wide, const double* y, const int8_t* extraRows, int extraCount, double* v)
{
    const V4 zero = {};
#pragma GCC unroll 16
    for (int q = 0; q < 4; ++q) {
        V4 a;
        NAX_LOAD(a, y + 4 * q);
        NAX_STORE(v + 4 * q, a); // rows 0..15
        NAX_LOAD(a, y + 16 + 4 * q);
        NAX_STORE(v + 33 + 4 * q, a); // rows 33..48
        // Rows 17..32: row 17 + 4q + m is minus row 15 - 4q - m.
        V4 reversed;
        NAX_REVERSED(reversed, y + 12 - 4 * q);
        const V4 negated = zero - reversed;
        NAX_STORE(v + 17 + 4 * q, negated);
    }
    // Rows 49..63: row 49 + m is row 47 - m, that is y[30 - m].
    V4 r0, r1, r2, r3;
    NAX_REVERSED(r0, y + 27);
    NAX_REVERSED(r1, y + 23);
    NAX_REVERSED(r2, y + 19);
    NAX_REVERSED(r3, y + 16);
    NAX_STORE(v + 49, r0);
    NAX_STORE(v + 53, r1);
    NAX_STORE(v + 57, r2);
    NAX_STORE(v + 60, r3); // overlaps row 60 with the same value
    ExpandExtras(y, extraRows, extraCount, v);
}

// Scaled by 32768, rounded to the nearest integer with halves to even, then
// clipped. Below 2^51 in magnitude, adding and removing 1.5 * 2^52 rounds to
// an integer in the current (nearest, ties to even) rounding mode; limiting
// to +-65536 first keeps it in range and changes no clipped result. NaN
// gives 0.
#define NAX_TO_PCM16(T, dst, sum)                                     \
    do {                                                              \
        using V_ = typename T::V;                                     \
        using I_ = typename T::I;                                     \
        const V_ zero_ = {};                                          \
        const V_ high_ = zero_ + 65536.0;                             \
        const V_ low_ = zero_ - 65536.0;                              \
        const V_ magic_ = zero_ + RoundingMagic;                      \
        const I_ top_ = I_{} + 32767;                                 \
        const I_ bottom_ = I_{} - 32768;                              \
        V_ x_ = (sum) * 32768.0;                                      \
        x_ = x_ == x_ ? x_ : zero_;                                   \
        x_ = x_ > high_ ? high_ : x_;                                 \
        x_ = x_ < low_ ? low_ : x_;                                   \
        const V_ rounded_ = (x_ + magic_) - magic_;                   \
        I_ p_ = __builtin_convertvector(rounded_, I_);                \
        p_ = p_ > top_ ? top_ : p_;                                   \
        p_ = p_ < bottom_ ? bottom_ : p_;                             \
        (dst) = p_;                                                   \
    } while (0)

// Window and output sums of both channels: out[2t] (left) and out[2t + 1]
// (right) for t = 0..31, in groups of four vectors of outputs that share
// the window loads.
template <class T>
NAX_INLINE void Window(const double* ringLeft, const double* ringRight, int32_t base, const int16_t* windowIndex,
                       const double* window, int32_t* out)
{
    using V = typename T::V;
    using I = typename T::I;
    constexpr int Group = 4 * T::L;
    for (int g = 0; g < 32; g += Group) {
        V al[4];
        V ar[4];
#pragma GCC unroll 16
        for (int q = 0; q < 4; ++q) {
            al[q] = V{};
            ar[q] = V{};
        }
        for (int r = 0; r < 16; ++r) {
            // U[32r + t] = V[WindowIndex[32r] + t]: 32 consecutive V entries,
            // which never cross the end of the ring since the ring moves by
            // whole blocks of 64.
            const int32_t at = ((base + windowIndex[32 * r]) & 1023) + g;
            const double* w = window + 32 * r + g;
#pragma GCC unroll 16
            for (int q = 0; q < 4; ++q) {
                V c;
                V l;
                V rr;
                NAX_LOAD(c, w + T::L * q);
                NAX_LOAD(l, ringLeft + at + T::L * q);
                NAX_LOAD(rr, ringRight + at + T::L * q);
                al[q] = al[q] + l * c;
                ar[q] = ar[q] + rr * c;
            }
        }
        int32_t* o = out + 2 * g;
#pragma GCC unroll 16
        for (int q = 0; q < 4; ++q) {
            I pl;
            I pr;
            NAX_TO_PCM16(T, pl, al[q]);
            NAX_TO_PCM16(T, pr, ar[q]);
            for (int m = 0; m < T::L; ++m) {
                o[2 * (T::L * q + m)] = pl[m];
                o[2 * (T::L * q + m) + 1] = pr[m];
            }
        }
    }
}

// One slot of both channels: new V blocks at ring + base, PCM pairs at out.
template <class T>
NAX_INLINE void SynthesisBody(const SynthesisTables& t, const double* sl, const double* sr, double* ringLeft,
                              double* ringRight, int32_t base, int32_t* out)
{
    double yl[64];
    double yr[64];
    Matrix<T>(t.Rows, t.RowCount, sl, sr, yl, yr);
    Expand(T{}, yl, t.ExtraRows, t.ExtraCount, ringLeft + base);
    Expand(T{}, yr, t.ExtraRows, t.ExtraCount, ringRight + base);
    Window<T>(ringLeft, ringRight, base, t.WindowIndex, t.Window, out);
}

} // namespace

namespace detail {

NAX_TARGET_DEFAULT void SynthesisKernel(const SynthesisTables& t, const double* sl, const double* sr, double* ringLeft,
                                        double* ringRight, int32_t base, int32_t* out)
{
    SynthesisBody<Narrow>(t, sl, sr, ringLeft, ringRight, base, out);
}

#if NAX_MULTIVERSION
NAX_TARGET_AVX2 void SynthesisKernel(const SynthesisTables& t, const double* sl, const double* sr, double* ringLeft,
                                     double* ringRight, int32_t base, int32_t* out)
{
    SynthesisBody<Wide>(t, sl, sr, ringLeft, ringRight, base, out);
}
#endif

} // namespace detail

void TZelkFilter::SynthesizeSlot(int slot)
{
    HistoryBase = (HistoryBase - 64) & 1023;
    const SynthesisTables tables{SynthesisRows, SynthesisRowCount, ExtraRows, ExtraRowCount, WindowIndex, SynthesisWindow};
    const double* sl = Block.Samples.data() + 32 * slot;
    detail::SynthesisKernel(tables, sl, sl + 384, HistoryLeft, HistoryRight, HistoryBase, PCMSamples + 64 * slot);
}

} // namespace nax
