// The conversion on the way in, without files, one second of input per
// iteration: what it costs per minute of audio ("s/min", CPU seconds) and
// as a multiple of real time, beside the encoder's own per-frame figures
// (CodecBench):
//  - the resampler alone, 48000 -> 44100 Hz stereo, as the converter sets
//    it up (libsoxr, very high quality, 64-bit float, one thread);
//  - the whole conversion of a block: mix, resampler, dither, clipping,
//    for 48 kHz stereo, 44.1 kHz stereo (dither only) and 48 kHz 5.1.
#ifdef NAX_BENCH_CONVERT
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include <soxr.h>

#include "ConvertedSource.h"

namespace {

// One second of interleaved samples at full scale 1.0 that 16 bits do not
// hold: two tones a channel and a little noise.
std::vector<double> Signal(int rate, int channels)
{
    std::vector<double> s(static_cast<size_t>(rate) * static_cast<size_t>(channels));
    uint32_t noise = 1;
    for (size_t i = 0; i < s.size(); ++i) {
        const size_t n = i / static_cast<size_t>(channels), c = i % static_cast<size_t>(channels);
        const double t = static_cast<double>(n) / rate;
        noise = noise * 1664525u + 1013904223u;
        s[i] = 0.4 * std::sin(2 * std::numbers::pi * (220.0 + 110.0 * static_cast<double>(c)) * t) +
               0.2 * std::sin(2 * std::numbers::pi * 5000.0 * t) + 0.01 * ((noise >> 8) / 16777216.0 - 0.5);
    }
    return s;
}

void Report(benchmark::State& state)
{
    const double seconds = static_cast<double>(state.iterations());
    state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.counters["s/min"] =
        benchmark::Counter(seconds / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ResampleAlone(benchmark::State& state)
{
    const std::vector<double> in = Signal(48000, 2);
    std::vector<double> out(2 * 44100 + 4096);
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_t r = soxr_create(48000.0, 44100.0, 2, &error, &io, &quality, &runtime);
    if (!r || error) {
        state.SkipWithError("no resampler");
        return;
    }
    for (auto _ : state) {
        for (size_t at = 0; at < 48000;) {
            size_t used = 0, made = 0;
            soxr_process(r, in.data() + 2 * at, std::min<size_t>(4096, 48000 - at), &used, out.data(), out.size() / 2,
                         &made);
            at += used;
            benchmark::DoNotOptimize(out.data());
        }
    }
    soxr_delete(r);
    Report(state);
}
BENCHMARK(BM_ResampleAlone);

void BM_ConvertBlock(benchmark::State& state)
{
    const int rate = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    const std::vector<double> in = Signal(rate, channels);
    nax::TSampleConverter converter(channels, rate);
    std::vector<int16_t> out;
    out.reserve(2 * 48000 + 8192);
    for (auto _ : state) {
        out.clear();
        converter.Convert(in.data(), static_cast<size_t>(rate), out);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state);
}
BENCHMARK(BM_ConvertBlock)->Args({48000, 2})->Args({44100, 2})->Args({48000, 6});

} // namespace
#endif
