// Every text the platform layer shows the user, under one name each, and
// the one way a name is put into a text. The other subsystems keep their
// texts beside them in the same form (track/TrackMessages.h,
// wave/WaveMessages.h, filter/FilterMessages.h, coding/CodingMessages.h);
// the programs and the tests refer to the names.
#pragma once

#include <string>

namespace nax {

// The pattern with its first "%s" replaced by name.
std::string FormatMessage(const char* pattern, const std::string& name);

namespace PlatformMessages {

// The file streams (EStreamError and its kinds; %s is the file name as given).
inline constexpr const char* CannotOpenFile = "Cannot open file %s";
inline constexpr const char* CannotCreateFile = "Cannot create file %s";
inline constexpr const char* InvalidStreamMode = "Invalid Stream Mode";
inline constexpr const char* ReadError = "Read error on file %s";
inline constexpr const char* SeekError = "Seek error on file %s";
inline constexpr const char* SizeError = "Cannot read size of file %s";
inline constexpr const char* NoFile = "Stream has no file";

// The captions of the four kinds of message box.
inline constexpr const char* WarningCaption = "Warning";
inline constexpr const char* ErrorCaption = "Error";
inline constexpr const char* InformationCaption = "Information";
inline constexpr const char* ConfirmCaption = "Confirm";
// The question before an existing output is replaced.
inline constexpr const char* OverwriteQuestion = "Overwrite %s?";

} // namespace PlatformMessages

} // namespace nax
