// Every text the WAVE reader and writer show the user, under one name each.
// "%s" stands for a file name (the bare name when reading, the name as
// given when writing), filled in by FormatMessage.
#pragma once

#include "platform/PlatformMessages.h"

namespace nax::WaveMessages {

// Reading (ERiffException).
inline constexpr const char* CannotOpen = "Cannot open: %s ";
inline constexpr const char* UnableToOpen = "Unable to open: %s ";
inline constexpr const char* NotAWaveFile = " %s is not a .WAV file";
inline constexpr const char* NoWaveChunk = "RIFF file %s contains no WAVE Chunk";
inline constexpr const char* CorruptedData = "WAVE file contains corrupted data";
inline constexpr const char* FormatTooBig = "Unknown format (chunk size wave format too big)";
inline constexpr const char* CannotReadFormat = "Unable to read data in WAVEFORMAT block";
inline constexpr const char* UnknownFormat = "WAV file has unknown wave format";
inline constexpr const char* UnsupportedRate = "Cannot handle sample rate of this wave file";
// A layout the sample conversion cannot take (also raised by the filter).
inline constexpr const char* UnsupportedType = "Cannot process this WAV type ";
// A read from a stream that is not open for reading (error box).
inline constexpr const char* NotOpenForReading = "File not open for reading!";

// Writing (ERiffException).
inline constexpr const char* CannotCreate = "Unable to open file: %s for saving";
inline constexpr const char* ChunkNotSaved = "RIFF Chunk in %s not saved";
inline constexpr const char* FormatNotSaved = "Error: writing data WAVEFORMAT";
inline constexpr const char* DataChunkNotSaved = "RIFF data Chunk not saved";
inline constexpr const char* CannotSave = "Cannot save Wave data";

} // namespace nax::WaveMessages
