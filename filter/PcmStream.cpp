// WritePCM and ReadPCM: one frame between PCMSamples and the WAVE stream.
#include "filter/ZelkFilter.h"
#include "wave/RiffStream.h"

namespace nax {

void TZelkFilter::WritePCM(TPCMSink& wave)
{
    // Every rate is written the same way; only the header tells the rate.
    const int32_t bits = wave.BitsPerSample();
    const int32_t bytes = FillWaveBuffer(wave.Channels(), bits);
    if (bits == 16)
        wave.Write(WaveBuffer16, bytes);
    else
        wave.Write(WaveBuffer8, bytes);
}

void TZelkFilter::ReadPCM(TPCMSource& wave)
{
    const int32_t rate = wave.SampleRate();
    const int32_t channels = wave.Channels();
    const int32_t bits = wave.BitsPerSample();
    // A stream that is not open answers 0 for its format; its read shows
    // "File not open for reading!" and the rate check below ends the run.
    if (wave.IsOpen())
        CheckWaveFormat(channels, bits);
    const int32_t count = WaveFrameBytes(rate, channels, bits);
    int32_t delivered;
    if (bits == 16)
        delivered = wave.Read(WaveBuffer16, count);
    else
        delivered = wave.Read(WaveBuffer8, count);
    TakeWaveBuffer(rate, channels, bits, delivered);
}

} // namespace nax
