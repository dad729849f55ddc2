// The filter banks, one frame per iteration: frames per second and the
// realtime factor (seconds of 44.1 kHz audio per second of work).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "ReferenceFilterBanks.h"
#include "filter/ZelkFilter.h"
#include "ZelkFilterTestPeer.h"

using FilterPeer = nax::TZelkFilterTestPeer;

namespace {

class QuietUserInterface : public nax::TUserInterface {
public:
    nax::TModalResult MessageDlg(const std::string&, nax::TMsgDlgType, nax::TMsgDlgButtons) override
    {
        return nax::TModalResult::mrOk;
    }
    std::optional<std::string> SaveDialog(const nax::TSaveDialogRequest&) override { return std::nullopt; }
    void ProcessMessages() override {}
    void MessageBeep() override {}
};

void FrameCounters(benchmark::State& state)
{
    const double frames = static_cast<double>(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["realtime"] = benchmark::Counter(frames * 384.0 / 44100.0, benchmark::Counter::kIsRate);
}

void Synthesis(benchmark::State& state)
{
    QuietUserInterface ui;
    nax::TSubbandBlock block;
    nax::TZelkFilter filter(ui, block); // NAXFIR.COF beside the program
    if (!filter.CoefficientsLoaded()) {
        state.SkipWithError("NAXFIR.COF not found beside the program");
        return;
    }
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> unit(-0.5, 0.5);
    for (double& x : block.Samples)
        x = unit(rng);
    for (auto _ : state) {
        filter.ProcessFrame();
        benchmark::DoNotOptimize(FilterPeer::PCMSamples(filter));
    }
    FrameCounters(state);
}
BENCHMARK(Synthesis);

// The synthesis written as the plain direct form (element-by-element shift,
// all 64 rows, U vector), the one the tests check the kernels against, for
// comparison.
void SynthesisDirectForm(benchmark::State& state)
{
    QuietUserInterface ui;
    nax::TSubbandBlock block;
    nax::TZelkFilter filter(ui, block);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> unit(-0.5, 0.5);
    for (double& x : block.Samples)
        x = unit(rng);
    filtertest::ReferenceSynthesis direct;
    for (auto _ : state) {
        direct.Frame(filter, block);
        benchmark::DoNotOptimize(direct.PCM);
    }
    FrameCounters(state);
}
BENCHMARK(SynthesisDirectForm);

// Analysis at 44100 Hz (argument 1), and from 22050 or 11025 Hz input with
// the interpolator running (2, 4).
void Analysis(benchmark::State& state)
{
    QuietUserInterface ui;
    nax::TSubbandBlock block;
    nax::TZelkFilter filter(ui, block);
    if (!filter.CoefficientsLoaded()) {
        state.SkipWithError("NAXFIR.COF not found beside the program");
        return;
    }
    filter.SetFilterType(nax::ftAnalysis);
    const int factor = static_cast<int>(state.range(0));
    std::mt19937 rng(2);
    std::uniform_int_distribution<int32_t> value(-131072, 131071);
    for (int n = 0; n < 384; ++n)
        for (int h = 0; h < 2; ++h)
            FilterPeer::PCMSamples(filter)[2 * n + h] = n % factor == 0 ? value(rng) * factor : 0;
    FilterPeer::Upsample2(filter) = factor == 2;
    FilterPeer::Upsample4(filter) = factor == 4;
    for (auto _ : state) {
        filter.ProcessFrame();
        benchmark::DoNotOptimize(block.Samples);
    }
    FrameCounters(state);
}
BENCHMARK(Analysis)->Arg(1)->Arg(2)->Arg(4);

} // namespace
