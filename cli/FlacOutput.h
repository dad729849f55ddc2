// FLAC outputs of naxconv's decodes: the samples a WAVE output would hold,
// stored losslessly (libsndfile, compression level 5), with the track's
// title as the TITLE tag. A FLAC file has no 4 GB limit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/Zelkcon.h"
#include "wave/PcmSink.h"

namespace nax {

// The extension of a FLAC output, as naxconv names one.
inline constexpr const char* FlacExtension = ".flac";
// True for a name ending in ".flac", in any letter case.
bool IsFlacFileName(const std::string& name);

// A new FLAC file of the format given (1 or 2 channels, 8 or 16 bits); a
// title that is not empty becomes its TITLE tag. Raises EFCreateError when
// the file cannot be made.
std::unique_ptr<TPCMSink> CreateFlacOutput(const std::string& name, uint32_t sampleRate, int32_t channels,
                                           int32_t bitsPerSample, const std::string& title);

// Gives a converter naxconv's outputs: a FLAC file for a ".flac" name (with
// the title of the track being decoded), a WAVE file otherwise.
void UseFlacOutputs(TZelkConvertor& conv);

} // namespace nax
