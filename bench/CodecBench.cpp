// One frame through the converter's own objects, as a run does it, in
// frames per second and as a multiple of real time (384 samples at
// 44.1 kHz per frame):
//  - decode: read from an in-memory stream, dequantise, synthesis, PCM
//    written through a WAVE stream (to /dev/null);
//  - encode, fixed and adaptive allocation: PCM staged as ReadPCM leaves
//    it, analysis, allocation and quantisation, frame packed and appended to
//    a new track;
//  - the stages of the decode and the encode besides the filter banks
//    (FilterBench measures those).
// The frames decoded are the encoder's own (adaptive allocation) from a
// synthetic signal; they are made once, before the first measurement.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/Zelkcon.h"
#include "platform/FileStream.h"
#include "track/MpegStream.h"
#include "wave/RiffStream.h"
#include "ZelkFilterTestPeer.h"

using FilterPeer = nax::TZelkFilterTestPeer;

namespace {

constexpr double FramesPerSecond = 44100.0 / 384.0;
constexpr int SignalFrames = 256;

class SilentUserInterface : public nax::TUserInterface {
public:
    nax::TModalResult MessageDlg(const std::string& message, nax::TMsgDlgType, nax::TMsgDlgButtons) override
    {
        Last = message;
        return nax::TModalResult::mrYes;
    }
    std::optional<std::string> SaveDialog(const nax::TSaveDialogRequest&) override { return std::nullopt; }
    void ProcessMessages() override {}
    void MessageBeep() override {}
    std::string Last;
};

// A reading stream over frames in memory; starts again from the first frame
// when the last one has been read.
class TMemoryStream : public nax::TStream {
public:
    explicit TMemoryStream(const std::vector<uint8_t>& data) : Data(data) {}
    int32_t Read(void* buffer, int32_t count) override
    {
        if (Pos >= Data.size())
            Pos = 0;
        size_t n = std::min(Data.size() - Pos, static_cast<size_t>(count));
        std::memcpy(buffer, Data.data() + Pos, n);
        Pos += n;
        return static_cast<int32_t>(n);
    }
    int32_t Write(const void*, int32_t) override { return 0; }

private:
    const std::vector<uint8_t>& Data;
    size_t Pos = 0;
};

// A scratch directory, removed with the object.
class TScratchDir {
public:
    TScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "nax-bench-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()))
            Path = std::string(buf.data()) + "/";
    }
    ~TScratchDir()
    {
        if (!Path.empty())
            std::filesystem::remove_all(Path);
    }
    TScratchDir(const TScratchDir&) = delete;
    TScratchDir& operator=(const TScratchDir&) = delete;
    std::string Path;
};

// Stereo PCM in the filter's input scale (16-bit samples times 4): a few
// tones, a slow sweep and some noise, different on left and right.
std::vector<int32_t> SyntheticPcm()
{
    std::vector<int32_t> pcm(static_cast<size_t>(SignalFrames) * 768);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.02);
    for (size_t n = 0; n < pcm.size() / 2; ++n) {
        double t = static_cast<double>(n) / 44100.0;
        double sweep = std::sin(2 * std::numbers::pi * (200.0 + 4000.0 * t) * t);
        double l = 0.3 * std::sin(2 * std::numbers::pi * 440.0 * t) + 0.15 * sweep + 0.1 * std::sin(2 * std::numbers::pi * 3520.0 * t) + noise(rng);
        double r = 0.3 * std::sin(2 * std::numbers::pi * 660.0 * t) + 0.15 * sweep + 0.05 * std::sin(2 * std::numbers::pi * 9000.0 * t) + noise(rng);
        pcm[2 * n] = static_cast<int32_t>(std::lrint(std::clamp(l, -1.0, 1.0) * 32767.0)) * 4;
        pcm[2 * n + 1] = static_cast<int32_t>(std::lrint(std::clamp(r, -1.0, 1.0) * 32767.0)) * 4;
    }
    return pcm;
}

const std::vector<int32_t>& Pcm()
{
    static const std::vector<int32_t> pcm = SyntheticPcm();
    return pcm;
}

// The coded frames (420 bytes each, fragment tag dropped) of the synthetic
// signal, made by the converter's encoder with the adaptive allocation.
std::vector<uint8_t> EncodeFrames()
{
    SilentUserInterface ui;
    nax::TZelkConvertor conv(ui);
    std::vector<uint8_t> frames;
    if (!conv.Filter.CoefficientsLoaded())
        return frames;
    conv.SetConvertorMode(nax::cmEncoding);
    conv.SetEncoderMode(nax::emAdaptive);
    TScratchDir dir;
    {
        nax::TMPEGStream track(dir.Path + "FRAMES.TRK", nax::fmCreate, ui);
        conv.Filter.ResetHistory();
        for (int f = 0; f < SignalFrames; ++f) {
            std::memcpy(FilterPeer::PCMSamples(conv.Filter), Pcm().data() + 768 * f,
                        sizeof FilterPeer::PCMSamples(conv.Filter));
            conv.Filter.ProcessFrame();
            conv.Encoder.Encode();
            conv.Frame.WriteTo(track);
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path))
        if (entry.path().extension() == ".MPP") {
            nax::TFileStream in(entry.path().string(), nax::fmOpenRead);
            frames.resize(static_cast<size_t>(in.Size()));
            in.Read(frames.data(), static_cast<int32_t>(frames.size()));
            frames.erase(frames.begin(), frames.begin() + 2);
        }
    return frames;
}

const std::vector<uint8_t>& CodedFrames()
{
    static const std::vector<uint8_t> frames = EncodeFrames();
    return frames;
}

// A WAVE stream being written, to /dev/null. A WAVE file holds at most
// 4 GiB of data, so the stream is made anew (outside the timing) before it
// gets there.
class TNullWave {
public:
    explicit TNullWave(nax::TUserInterface& ui) : UI(ui) { Open(); }
    nax::TRiffStream& Stream(benchmark::State& state)
    {
        if (++Frames == 1000000) {
            state.PauseTiming();
            Wave.reset();
            Open();
            Frames = 0;
            state.ResumeTiming();
        }
        return *Wave;
    }

private:
    void Open()
    {
        Wave = std::make_unique<nax::TRiffStream>("/dev/null", nax::fmCreate, UI);
        Wave->SetSampleRate(44100);
        Wave->SetChannels(2);
        Wave->SetBitsPerSample(16);
        Wave->SetAvgBytesPerSec(44100 * 4);
        Wave->SetBlockAlign(4);
    }
    nax::TUserInterface& UI;
    std::unique_ptr<nax::TRiffStream> Wave;
    int Frames = 0;
};

void Report(benchmark::State& state)
{
    double frames = static_cast<double>(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["realtime"] = benchmark::Counter(frames / FramesPerSecond, benchmark::Counter::kIsRate);
}

bool Ready(benchmark::State& state, const nax::TZelkConvertor& conv)
{
    if (!conv.Filter.CoefficientsLoaded()) {
        state.SkipWithError("NAXFIR.COF not found beside the program");
        return false;
    }
    if (CodedFrames().empty()) {
        state.SkipWithError("no frames could be encoded");
        return false;
    }
    return true;
}

void BM_DecodeFrame(benchmark::State& state)
{
    SilentUserInterface ui;
    nax::TZelkConvertor conv(ui);
    if (!Ready(state, conv))
        return;
    conv.SetConvertorMode(nax::cmDecoding);
    TMemoryStream in(CodedFrames());
    TNullWave wave(ui);
    conv.Filter.ResetHistory();
    for (auto _ : state) {
        conv.Frame.ReadFrom(in);
        conv.Decoder.Decode();
        conv.Filter.ProcessFrame();
        conv.Filter.WritePCM(wave.Stream(state));
    }
    benchmark::DoNotOptimize(FilterPeer::PCMSamples(conv.Filter));
    Report(state);
}
BENCHMARK(BM_DecodeFrame);

// The parts of the decode besides the synthesis (which FilterBench
// measures): reading a frame, dequantising it, writing its PCM.
void BM_DecodeStage(benchmark::State& state)
{
    SilentUserInterface ui;
    nax::TZelkConvertor conv(ui);
    if (!Ready(state, conv))
        return;
    conv.SetConvertorMode(nax::cmDecoding);
    TMemoryStream in(CodedFrames());
    TNullWave wave(ui);
    conv.Filter.ResetHistory();
    conv.Frame.ReadFrom(in);
    conv.Decoder.Decode();
    conv.Filter.ProcessFrame();
    const int stage = static_cast<int>(state.range(0));
    for (auto _ : state) {
        switch (stage) {
        case 0: conv.Frame.ReadFrom(in); break;
        case 1: conv.Decoder.Decode(); break;
        default: conv.Filter.WritePCM(wave.Stream(state)); break;
        }
        benchmark::ClobberMemory();
    }
    state.SetLabel(stage == 0 ? "read frame" : stage == 1 ? "dequantise" : "write PCM");
    Report(state);
}
BENCHMARK(BM_DecodeStage)->Arg(0)->Arg(1)->Arg(2);

void BM_EncodeFrame(benchmark::State& state)
{
    SilentUserInterface ui;
    nax::TZelkConvertor conv(ui);
    if (!Ready(state, conv))
        return;
    conv.SetConvertorMode(nax::cmEncoding);
    conv.SetEncoderMode(state.range(0) ? nax::emAdaptive : nax::emFixed);
    TScratchDir dir;
    {
        nax::TMPEGStream track(dir.Path + "BENCH.TRK", nax::fmCreate, ui);
        conv.Filter.ResetHistory();
        int f = 0;
        for (auto _ : state) {
            std::memcpy(FilterPeer::PCMSamples(conv.Filter), Pcm().data() + 768 * f,
                        sizeof FilterPeer::PCMSamples(conv.Filter));
            f = (f + 1) % SignalFrames;
            conv.Filter.ProcessFrame();
            conv.Encoder.Encode();
            conv.Frame.WriteTo(track);
        }
    }
    state.SetLabel(state.range(0) ? "adaptive" : "fixed");
    Report(state);
}
BENCHMARK(BM_EncodeFrame)->Arg(0)->Arg(1);

// The parts of the encode besides the analysis: the encoder (allocation,
// scale factors, quantisation) in each mode, and packing and appending the
// frame to the track.
void BM_EncodeStage(benchmark::State& state)
{
    SilentUserInterface ui;
    nax::TZelkConvertor conv(ui);
    if (!Ready(state, conv))
        return;
    conv.SetConvertorMode(nax::cmEncoding);
    const int stage = static_cast<int>(state.range(0));
    conv.SetEncoderMode(stage == 1 ? nax::emAdaptive : nax::emFixed);
    TScratchDir dir;
    {
        nax::TMPEGStream track(dir.Path + "BENCH.TRK", nax::fmCreate, ui);
        conv.Filter.ResetHistory();
        std::memcpy(FilterPeer::PCMSamples(conv.Filter), Pcm().data() + 768 * 20,
                    sizeof FilterPeer::PCMSamples(conv.Filter));
        conv.Filter.ProcessFrame();
        conv.Encoder.Encode();
        for (auto _ : state) {
            if (stage < 2)
                conv.Encoder.Encode();
            else
                conv.Frame.WriteTo(track);
            benchmark::ClobberMemory();
        }
    }
    state.SetLabel(stage == 0 ? "encoder, fixed" : stage == 1 ? "encoder, adaptive" : "write frame");
    Report(state);
}
BENCHMARK(BM_EncodeStage)->Arg(0)->Arg(1)->Arg(2);

} // namespace
