// Adaptive bit allocation from a per-frame masking estimate.
#pragma once

#include <cstdint>

#include "coding/CodingTables.h"

namespace nax {

class TAllocator {
public:
    TAllocator(CodingTables& tables, const TSubbandBlock& block);

    // Computes Allocation of both channels for the current sub-band block.
    void Allocate();

    static double ThresholdInQuiet(double f);

    CodingTables& Tables;
    const TSubbandBlock& Block;
    uint8_t AudibleHold[2][32] = {};
    uint8_t SilenceHold[2][32] = {};
    double QuietPower[32] = {};
    double SpreadMatrix[32][32] = {};
    double QuietScale = 0;
    double SilenceLevel = 0;
};

} // namespace nax
