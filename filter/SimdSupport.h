// Small helpers for the filter-bank kernels. Each kernel is written once
// over a vector of doubles of the compiler's vector extension and built
// twice: with four-double vectors for processors with AVX2 and with
// two-double vectors for the baseline instruction set; the processor's
// version is chosen when the program starts (function multiversioning).
// Only element-wise multiplies and adds are used, never fused, so every
// result is the one the scalar arithmetic gives.
#pragma once

#include <cstdint>
#include <cstring>

namespace nax::simd {

typedef double V2 __attribute__((vector_size(16)));
typedef double V4 __attribute__((vector_size(32)));
typedef int32_t I2 __attribute__((vector_size(8)));
typedef int32_t I4 __attribute__((vector_size(16)));

// Four doubles per vector (AVX2).
struct Wide {
    using V = V4;
    using I = I4;
    static constexpr int L = 4;
};

// Two doubles per vector (any processor).
struct Narrow {
    using V = V2;
    using I = I2;
    static constexpr int L = 2;
};

// NAX_NO_MULTIVERSION builds the baseline kernels only (to test them on a
// machine with AVX2).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(NAX_NO_MULTIVERSION)
#define NAX_MULTIVERSION 1
#define NAX_TARGET_DEFAULT __attribute__((target("default")))
#define NAX_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define NAX_MULTIVERSION 0
#define NAX_TARGET_DEFAULT
#endif

#define NAX_INLINE [[gnu::always_inline]] inline

// Unaligned load and store of one vector.
#define NAX_LOAD(dst, src) std::memcpy(&(dst), (src), sizeof(dst))
#define NAX_STORE(dst, src) std::memcpy((dst), &(src), sizeof(src))

} // namespace nax::simd
