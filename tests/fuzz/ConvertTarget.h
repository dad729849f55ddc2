// The fuzz body over naxconv's encode input: arbitrary bytes as a sound
// file, opened as naxconv opens it (the WAVE reader, or else libsndfile and
// the conversion: mix, resampler, dither) and read through (64 frames at
// most). Kept apart from FuzzTargets.h: it needs the conversion library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ConvertedSource.h"
#include "FuzzTargets.h"
#include "wave/RiffStream.h"

namespace naxfuzz {

inline void ConvertInput(Converter&, const uint8_t* data, size_t size)
{
    ScratchDir& dir = Scratch();
    dir.Clear();
    const std::string path = dir.Path + "IN.SND";
    WriteBytes(path, data, size);
    NullUserInterface ui;
    try {
        std::unique_ptr<nax::TPCMSource> source = nax::OpenEncodeInput(path, ui, [](const std::string&) {});
        const int32_t frames = source->FrameCount();
        NAXFUZZ_CHECK(frames >= 0, "negative frame count");
        if (dynamic_cast<nax::TRiffStream*>(source.get()) == nullptr) {
            const int rate = source->SampleRate();
            NAXFUZZ_CHECK(rate == 44100 || rate == 22050 || rate == 11025, "converted to a rate the encoder refuses");
            NAXFUZZ_CHECK(source->Channels() == 1 || source->Channels() == 2, "converted to more than 2 channels");
            NAXFUZZ_CHECK(source->BitsPerSample() == 16, "converted to other than 16 bits");
            std::vector<uint8_t> buffer(1536);
            const int32_t piece = nax::WaveFrameBytes(rate, source->Channels(), 16);
            uint64_t total = 0;
            for (int32_t k = 0; k < std::min<int32_t>(frames, 64); ++k) {
                const int32_t got = source->Read(buffer.data(), piece);
                NAXFUZZ_CHECK(got == piece, "a whole frame the source counted was not delivered");
                total += static_cast<uint64_t>(got);
            }
            NAXFUZZ_CHECK(total <= source->DataSize(), "more delivered than the data size");
        }
    } catch (const nax::EStreamError&) {
    }
}

} // namespace naxfuzz
