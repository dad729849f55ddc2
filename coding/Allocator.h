// Adaptive bit allocation from a per-frame masking estimate.
#pragma once

#include <cstdint>

#include "coding/CodingTables.h"

namespace nax {

// What the allocation takes from one sub-band block alone, before the
// hold counters: per channel and sub-band the mean energy E, the masking
// threshold T and the bits W the sub-band wants.
struct TAllocatorMeasure {
    double E[2][32];
    double T[2][32];
    double W[2][32];
};

// The hold counters, which run on from frame to frame.
struct TAllocatorHolds {
    uint8_t AudibleHold[2][32];
    uint8_t SilenceHold[2][32];
    bool operator==(const TAllocatorHolds&) const = default;
};

class TAllocator {
public:
    TAllocator(CodingTables& tables, const TSubbandBlock& block);

    // Computes Allocation of both channels for the current sub-band block:
    // Measure, then UpdateHolds and Distribute on the measure.
    void Allocate();

    // The part that needs nothing from earlier frames.
    void Measure(TAllocatorMeasure& m) const;
    // Moves the hold counters on by one frame of that measure.
    void UpdateHolds(const TAllocatorMeasure& m);
    // Sets Allocation: gives the frame's budget out by the counters as they
    // are now. Uses up m.W.
    void Distribute(TAllocatorMeasure& m);

    TAllocatorHolds Holds() const;
    void SetHolds(const TAllocatorHolds& holds);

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
