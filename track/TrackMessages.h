// Every text the track streams show the user, under one name each. "%s"
// stands for a file's full path, filled in by FormatMessage.
#pragma once

#include "platform/PlatformMessages.h"

namespace nax::TrackMessages {

// Opening a track (EStreamError, or EOutOfMemory for too many fragments).
inline constexpr const char* NotAValidTrack = "This is not a valid NAX track";
inline constexpr const char* TooManyFragments =
    "Too many fragments in NAX track, please use NAX VANTOR to make ONE Audio track of this "
    "file by using NAX Vantor menu File Manager";
// Error boxes about one fragment file, each shown before the error passes on.
inline constexpr const char* MissingDataFile = "Missing or cannot open data file: %s ";
inline constexpr const char* NotEnoughDataInFile = "Not enough data in NAX data file: %s ";
inline constexpr const char* CannotOpenTrackData = "Cannot open track data in: %s ";
// The error raised after the not-enough-data box.
inline constexpr const char* NotEnoughData = "Not enough data in NAX data file ";
// An entry accessor asked for an index of 250 or more (Exception).
inline constexpr const char* IndexOutOfRange = "Property index out of range";
// Writing a new track.
inline constexpr const char* CannotWriteFile = "Cannot write to file %s";
inline constexpr const char* NoFreeFragmentNames =
    "No free file names available(*.mpp), use NAX VANTOR, menu File manager "
    "to delete tracks or unused fragments";

} // namespace nax::TrackMessages
