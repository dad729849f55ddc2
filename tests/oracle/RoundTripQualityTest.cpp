// Round trip: each sox signal encoded in both modes and decoded again,
// aligned by the delay of the filter banks (and of the up-sampler at the
// lower rates) and measured against the input (resampled to 44.1 kHz by sox
// where its rate is lower). Prints the whole table and writes it to
// quality-table.txt in the build directory (or to $NAX_QUALITY_TABLE); the
// floors below catch real faults only.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "OracleSupport.h"
#include "TestSupport.h"

namespace {

// Analysis followed by synthesis delays the signal by 481 samples (a
// 512-tap window each, 32 sub-bands); the up-sampler adds its group delay
// plus the one sample by which its output trails its input: 8 + 1 for the
// 17-tap 2x filter, 9 + 1 for the 19-tap 4x filter.
constexpr int BankDelay = 481;

int ExpectedDelay(int rate)
{
    return BankDelay + (rate == 22050 ? 9 : rate == 11025 ? 10 : 0);
}

// The first frames are left out of the measure: the filter banks start from
// silence and the adaptive allocation admits a sub-band only after it was
// heard (or active for five frames).
constexpr size_t SkipFrames = 8;

struct Measure {
    double Snr[2] = {};     // dB per channel; +inf when exact
    double GainSnr[2] = {}; // dB per channel after the best scalar gain
    double Gain[2] = {};
    bool SilentRef[2] = {};
    bool SilentOut[2] = {};
};

// The lag (in 44.1 kHz samples) at which the decoded left channel matches
// the reference best.
int FindDelay(const std::vector<int16_t>& out, const std::vector<float>& ref, int maxLag)
{
    const size_t start = SkipFrames * oracle::SamplesPerFrame + static_cast<size_t>(maxLag);
    const size_t frames = std::min(out.size() / 2, ref.size() / 2);
    const size_t end = std::min(frames, start + 8192);
    int best = -1;
    double bestValue = 0;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double c = 0, e = 0;
        for (size_t t = start; t < end; ++t) {
            double r = ref[2 * (t - static_cast<size_t>(lag))];
            c += out[2 * t] * r;
            e += r * r;
        }
        double v = e > 0 ? c / std::sqrt(e) : 0;
        if (best < 0 || v > bestValue) {
            best = lag;
            bestValue = v;
        }
    }
    return best;
}

Measure MeasureAt(const std::vector<int16_t>& out, const std::vector<float>& ref, int delay)
{
    Measure m;
    const size_t frames = out.size() / 2;
    const size_t refFrames = ref.size() / 2;
    const size_t start = SkipFrames * oracle::SamplesPerFrame + static_cast<size_t>(delay);
    for (int ch = 0; ch < 2; ++ch) {
        double rr = 0, oo = 0, orr = 0;
        for (size_t t = start; t < frames && t - static_cast<size_t>(delay) < refFrames; ++t) {
            double o = out[2 * t + static_cast<size_t>(ch)] / 32768.0;
            double r = ref[2 * (t - static_cast<size_t>(delay)) + static_cast<size_t>(ch)];
            rr += r * r;
            oo += o * o;
            orr += o * r;
        }
        double noise = oo - 2 * orr + rr;
        m.SilentRef[ch] = rr == 0;
        m.SilentOut[ch] = oo == 0;
        m.Snr[ch] = noise <= 0 ? INFINITY : 10 * std::log10(rr / noise);
        double g = rr > 0 ? orr / rr : 0;
        double gnoise = oo - g * orr; // sum of (o - g r)^2
        m.Gain[ch] = g;
        m.GainSnr[ch] = gnoise <= 0 ? INFINITY : 10 * std::log10(g * g * rr / gnoise);
    }
    return m;
}

std::string Db(double v)
{
    std::ostringstream s;
    if (std::isinf(v))
        s << "exact";
    else
        s << std::fixed << std::setprecision(1) << v;
    return s.str();
}

std::string TablePath()
{
    const char* p = std::getenv("NAX_QUALITY_TABLE");
    return p ? p : std::string(NAX_BINARY_DIR) + "/quality-table.txt";
}

TEST(RoundTripQuality, TableOfSignalsModesAndRates)
{
    NAX_REQUIRE_PROGRAM("sox");
    std::ostringstream table;
    table << "Round trip (encode, decode): SNR against the input, measured from frame " << SkipFrames
          << " on, aligned by the delay\n"
          << "SNR-g: after the best scalar gain (separates level error from noise); gain: that gain\n"
          << "bits/frame: scale factor and sample bits of both channels (of 3040), mean min..max over frames\n\n";
    table << std::left << std::setw(16) << "signal" << std::right << std::setw(6) << "rate" << std::setw(4) << "ch"
          << std::setw(5) << "bits" << std::setw(10) << "mode" << std::setw(7) << "delay" << std::setw(9) << "SNR L"
          << std::setw(9) << "SNR R" << std::setw(9) << "SNR-g L" << std::setw(9) << "SNR-g R" << std::setw(8)
          << "gain L" << std::setw(8) << "gain R" << "   bits/frame\n";

    std::map<std::string, Measure> measured; // "name/rate/ch/bits/mode"
    std::map<int, std::set<int>> foundDelays;  // by rate
    for (const oracle::TestSignal& s : oracle::TestSignals()) {
        SCOPED_TRACE(std::string(s.Name) + " " + std::to_string(s.Rate));
        oracle::ScratchDir scratch(std::string("quality-") + s.Name);
        const std::string& dir = scratch.Path;
        std::string input = dir + "INPUT.WAV";
        ASSERT_TRUE(oracle::MakeSoxWave(input, s.Rate, s.Channels, s.Bits, s.Effects));
        std::vector<float> ref = oracle::SoxReference(input);
        ASSERT_FALSE(ref.empty());
        for (nax::TEncoderMode mode : {nax::emFixed, nax::emAdaptive}) {
            const char* modeName = mode == nax::emFixed ? "fixed" : "adaptive";
            SCOPED_TRACE(modeName);
            std::string sub = dir + modeName + "/";
            ASSERT_EQ(naxtest::Run("mkdir -p " + naxtest::Quote(sub)), 0);
            ASSERT_TRUE(oracle::EncodeWithConverter(input, sub + "CODED.TRK", mode));
            ASSERT_TRUE(oracle::DecodeWithConverter(sub + "CODED.TRK", sub + "DECODED.WAV"));
            oracle::Wave out = oracle::ReadWave(sub + "DECODED.WAV");
            ASSERT_TRUE(out.Ok);
            ASSERT_EQ(out.Channels, 2);

            std::vector<std::vector<uint8_t>> frames =
                oracle::FragmentFrames(oracle::FragmentOfTrack(sub + "CODED.TRK"));
            long sum = 0;
            int lo = 1 << 30, hi = 0;
            for (const auto& f : frames) {
                int bits = oracle::ChannelBits(f, 0) + oracle::ChannelBits(f, 1);
                sum += bits;
                lo = std::min(lo, bits);
                hi = std::max(hi, bits);
            }
            std::ostringstream bits;
            bits << (frames.empty() ? 0 : sum / static_cast<long>(frames.size())) << " " << lo << ".." << hi;

            bool silent = std::string(s.Name) == "silence";
            // Noise and sweeps have one clear best lag (a sine repeats):
            // there the delay is measured (once, it does not depend on the
            // allocation) and must be the expected one.
            int delay = ExpectedDelay(s.Rate);
            std::string name = s.Name;
            if (mode == nax::emFixed &&
                (name.find("noise") != std::string::npos || name.find("sweep") != std::string::npos)) {
                int found = FindDelay(out.Samples, ref, 1100);
                EXPECT_EQ(found, delay) << "delay of the filter banks";
                foundDelays[s.Rate].insert(found);
            }
            Measure m = MeasureAt(out.Samples, ref, delay);
            measured[std::string(s.Name) + "/" + std::to_string(s.Rate) + "/" + std::to_string(s.Channels) + "/" +
                     std::to_string(s.Bits) + "/" + modeName] = m;
            table << std::left << std::setw(16) << s.Name << std::right << std::setw(6) << s.Rate << std::setw(4)
                  << s.Channels << std::setw(5) << s.Bits << std::setw(10) << modeName << std::setw(7) << delay;
            if (silent) {
                table << std::setw(9) << (m.SilentOut[0] ? "silent" : "NOISE") << std::setw(9)
                      << (m.SilentOut[1] ? "silent" : "NOISE") << std::setw(34) << "";
            } else {
                table << std::setw(9) << Db(m.Snr[0]) << std::setw(9) << Db(m.Snr[1]) << std::setw(9)
                      << Db(m.GainSnr[0]) << std::setw(9) << Db(m.GainSnr[1]) << std::fixed << std::setprecision(3)
                      << std::setw(8) << m.Gain[0] << std::setw(8) << m.Gain[1];
            }
            table << "   " << bits.str() << "\n";

            if (silent) {
                // Digital silence comes back as digital silence, and the
                // adaptive allocation spends nothing on it.
                EXPECT_EQ(std::count(out.Samples.begin(), out.Samples.end(), 0),
                          static_cast<std::ptrdiff_t>(out.Samples.size()));
                if (mode == nax::emAdaptive) {
                    EXPECT_EQ(hi, 0);
                }
            }
        }
    }
    table << "\ndelay found by cross-correlation (noise and sweeps):";
    for (const auto& [rate, delays] : foundDelays)
        for (int d : delays)
            table << " " << d << " at " << rate << " Hz;";
    table << " expected " << BankDelay << " (analysis + synthesis), + 9 (2x up-sampler), + 10 (4x up-sampler)\n";
    std::cout << table.str();
    std::ofstream(TablePath()) << table.str();

    // Floors that show real faults, set well below what the coding reaches.
    auto at = [&](const char* key) { return measured.at(key); };
    // 1 kHz at -6 dBFS, 44.1 kHz: sub-band 1 gets 11 bits in the fixed
    // table; a fault in the scale factors, the quantiser or either filter
    // bank shows far below these.
    for (const char* key : {"sine1k/44100/2/16/fixed", "sine1k_mono/44100/1/16/fixed"})
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_GT(at(key).Snr[ch], 60.0) << key << " channel " << ch;
    for (const char* key : {"sine1k/44100/2/16/adaptive", "sine1k_mono/44100/1/16/adaptive"})
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_GT(at(key).Snr[ch], 70.0) << key << " channel " << ch;
    // Left and right stay apart: a sine on the left, noise on the right
    // (swapped or mixed channels give an SNR below 0 dB).
    for (const char* key : {"sine440_noise/44100/2/16/fixed", "sine440_noise/44100/2/16/adaptive"}) {
        EXPECT_GT(at(key).Snr[0], 60.0) << key;
        EXPECT_GT(at(key).Snr[1], 5.0) << key;
    }
    // The up-sampler keeps the level of a 1 kHz tone within about 0.5 dB
    // and its shape (a missing gain or a wrong tap shows here).
    for (const char* key : {"sine1k/22050/2/16/fixed", "sine1k/11025/2/16/fixed"})
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_GT(at(key).Snr[ch], 20.0) << key << " channel " << ch;
            EXPECT_NEAR(at(key).Gain[ch], 1.0, 0.07) << key << " channel " << ch;
        }
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_GT(at("sine1k/22050/2/16/fixed").GainSnr[ch], 50.0) << "channel " << ch;
        EXPECT_GT(at("sine1k/11025/2/16/fixed").GainSnr[ch], 25.0) << "channel " << ch;
    }
}

} // namespace
