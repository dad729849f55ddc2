// Small helpers shared by the filter tests; the direct-form filter banks
// they check the kernels against are in ReferenceFilterBanks.h.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ReferenceFilterBanks.h"
#include "TestSupport.h"
#include "filter/ZelkFilter.h"

namespace filtertest {

// A filter loaded from the build's coefficient file.
struct LoadedFilter {
    naxtest::RecordingUserInterface ui;
    nax::TSubbandBlock block;
    nax::TZelkFilter filter{ui, block, {naxtest::CoefficientFile()}};
};

// Bit patterns, so that a -0.0 against a 0.0 or a NaN shows as a difference.
inline uint64_t Bits(double x)
{
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// A sub-band block of random values: mostly within full scale, some loud
// enough to clip, some exact zeros and whole silent sub-bands.
inline void RandomBlock(nax::TSubbandBlock& block, std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 19);
    for (int i = 0; i < 768; ++i) {
        int p = pick(rng);
        if (p == 0)
            block[i] = 0.0;
        else if (p == 1)
            block[i] = 4.0 * unit(rng);
        else
            block[i] = unit(rng) * (p % 3 == 0 ? 1e-3 : 1.0);
    }
}

} // namespace filtertest
