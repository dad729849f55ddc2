// Every text the frame coder shows the user, under one name each.
#pragma once

#include "filter/FilterMessages.h"
#include "track/TrackMessages.h"

namespace nax::CodingMessages {

// A frame in a mode other than stereo (error box; the frame is refused).
inline constexpr const char* JointStereo = "Cannot process jointly coded stereo mode";
// A frame body shorter than its header says, or a reserved rate (Exception).
inline constexpr const char* InvalidFrameRead = "Invalid MPEG frame read";
// A coder without its frame or filter (Exception).
inline constexpr const char* DecoderNotReady = "Decoder error: Invalid Zelk filter or Zelkframe";
inline constexpr const char* EncoderNotReady = "Encoder error: Invalid Zelk filter or Zelkframe";
// The frame the encoder fills does not announce 44.1 kHz (Exception).
inline constexpr const char* EncoderOnly44k = "Encoder can only make 44khz";

} // namespace nax::CodingMessages
