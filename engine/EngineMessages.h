// Every text the conversion engine shows the user, under one name each.
// The programs and the tests refer to these names; "%s" stands for a file
// name and is filled in by FormatMessage.
#pragma once

#include <string>

#include "platform/PlatformMessages.h" // FormatMessage

namespace nax {

namespace EngineMessages {

// Setting a file name (error boxes; the name is the full path).
inline constexpr const char* InvalidTrack = "File %s is not an valid NAX track";
inline constexpr const char* InvalidWave = "File %s is not a valid WAV file";
// Choosing a file whose extension is neither ".TRK" nor ".WAV" (error box;
// the name part only).
inline constexpr const char* WrongFileType = "File %s must be of type *.WAV or *.TRK, please make new selection";
// A change of direction asked for during a run (warning box).
inline constexpr const char* ModeChangeRefused = "Not possible to change input mode";
// Run preparation (warning boxes).
inline constexpr const char* ConversionNotPossible = "Conversion of this file not possible";
inline constexpr const char* NotEnoughDriveSpace = "Not enough drive space for conversion";
inline constexpr const char* WaveTooLarge = "The Wave file would be larger than 4 GB, the most a WAV file can hold";
// The overwrite question's save dialog.
inline constexpr const char* WaveSaveFilter = "Wave file|*.WAV";
inline constexpr const char* TrackSaveFilter = "NAX Track|*.TRK";
// The converter's states, as StateAsStr gives them.
inline constexpr const char* StateStop = "Stop";
inline constexpr const char* StateDecoding = "Decoding";
inline constexpr const char* StateEncoding = "Encoding";
inline constexpr const char* StateAborting = "Aborting";

} // namespace EngineMessages

} // namespace nax
