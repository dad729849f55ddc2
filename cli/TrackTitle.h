// The title a track's description holds: the first string of its Track
// object ("Track{N "title"...), which the tracks' editor fills in.
#pragma once

#include <string>

namespace nax {

// The title as its bytes stand; empty when the description holds none or
// cannot be read.
std::string TrackTitle(const std::string& trackName);

// A text as UTF-8: unchanged when it is valid UTF-8 already, otherwise each
// byte read as a Latin-1 character.
std::string TextAsUtf8(const std::string& text);

} // namespace nax
