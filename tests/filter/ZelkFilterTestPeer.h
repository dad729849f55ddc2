// The tests' and benchmarks' way into a filter's state: its windows, matrix
// and derived kernels, histories, PCM frame, up-sampler and peak meter, and
// staging buffers, as writable fields.
#pragma once

#include "filter/ZelkFilter.h"

namespace nax {

struct TZelkFilterTestPeer {
    // Each returns a reference to the field of that name, const for a const
    // filter.
    template <class F> static auto& SynthesisWindow(F& f) { return f.SynthesisWindow; }
    template <class F> static auto& AnalysisWindow(F& f) { return f.AnalysisWindow; }
    template <class F> static auto& CosineMatrix(F& f) { return f.CosineMatrix; }
    template <class F> static auto& FilterType(F& f) { return f.FilterType; }
    template <class F> static auto& HistoryLeft(F& f) { return f.HistoryLeft; }
    template <class F> static auto& HistoryRight(F& f) { return f.HistoryRight; }
    template <class F> static auto& HistoryBase(F& f) { return f.HistoryBase; }
    template <class F> static auto& WindowIndex(F& f) { return f.WindowIndex; }
    template <class F> static auto& Loaded(F& f) { return f.Loaded; }
    template <class F> static auto& PCMSamples(F& f) { return f.PCMSamples; }
    template <class F> static auto& PeakLeft(F& f) { return f.PeakLeft; }
    template <class F> static auto& PeakRight(F& f) { return f.PeakRight; }
    template <class F> static auto& InterpolatorLeft(F& f) { return f.InterpolatorLeft; }
    template <class F> static auto& InterpolatorRight(F& f) { return f.InterpolatorRight; }
    template <class F> static auto& Upsample2(F& f) { return f.Upsample2; }
    template <class F> static auto& Upsample4(F& f) { return f.Upsample4; }
    template <class F> static auto& WaveBuffer16(F& f) { return f.WaveBuffer16; }
    template <class F> static auto& WaveBuffer8(F& f) { return f.WaveBuffer8; }
    template <class F> static auto& MatrixByColumn(F& f) { return f.MatrixByColumn; }
    template <class F> static auto& SynthesisRows(F& f) { return f.SynthesisRows; }
    template <class F> static auto& SynthesisRowCount(F& f) { return f.SynthesisRowCount; }
    template <class F> static auto& ExtraRows(F& f) { return f.ExtraRows; }
    template <class F> static auto& ExtraRowCount(F& f) { return f.ExtraRowCount; }
    template <class F> static auto& CoefficientFiles(F& f) { return f.CoefficientFiles; }
    template <class F> static auto& Block(F& f) { return f.Block; }
};

} // namespace nax
