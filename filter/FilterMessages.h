// Every text the filter shows the user, under one name each. A WAVE layout
// the sample conversion cannot take is reported with the WAVE reader's own
// text (WaveMessages::UnsupportedType).
#pragma once

#include "wave/WaveMessages.h"

namespace nax::FilterMessages {

// No candidate coefficient file could be read (error box).
inline constexpr const char* CannotReadCoefficients = "Cannot read file: NAXFIR.COF";
// A filter type other than synthesis and analysis (Exception): asked for,
// and met while the matrix is built.
inline constexpr const char* InvalidFilterTypeSet = "Error: Invalid Zelk filtertype";
inline constexpr const char* InvalidFilterType = "Invalid Zelk filtertype";

} // namespace nax::FilterMessages
