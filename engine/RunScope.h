// The converter's two run flags are set and cleared only through these
// scopes: BatchActive for the run phase of a batch, Preparing for one run
// preparation. Each clears its flag however the scope is left, also by an
// exception.
#pragma once

#include "engine/Zelkcon.h"

namespace nax {

// The run phase of a batch: BatchActive is true from construction until
// the scope ends or EndBatch is called, whichever comes first. While it is
// true the run preparation asks nothing and refuses a nameless run
// silently.
class TBatchRunScope {
public:
    explicit TBatchRunScope(TZelkConvertor& convertor) : Convertor(convertor) { Convertor.BatchActive = true; }
    ~TBatchRunScope() { Convertor.BatchActive = false; }
    TBatchRunScope(const TBatchRunScope&) = delete;
    TBatchRunScope& operator=(const TBatchRunScope&) = delete;

private:
    TZelkConvertor& Convertor;
};

// Ends a batch from outside its loop (a stop, the closing of the window):
// the loop notices BatchActive false after the current run and converts
// nothing more. Harmless when no batch runs.
inline void EndBatch(TZelkConvertor& convertor)
{
    convertor.BatchActive = false;
}

// One run preparation: Preparing is true exactly while it lives.
class TPreparingScope {
public:
    explicit TPreparingScope(TZelkConvertor& convertor) : Convertor(convertor) { Convertor.Preparing = true; }
    ~TPreparingScope() { Convertor.Preparing = false; }
    TPreparingScope(const TPreparingScope&) = delete;
    TPreparingScope& operator=(const TPreparingScope&) = delete;

private:
    TZelkConvertor& Convertor;
};

} // namespace nax
