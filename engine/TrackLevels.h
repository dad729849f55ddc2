// The level envelope of a track: one level word per track frame (low byte
// the left peak level, high byte the right, 0..255), taken from the level
// files beside its fragments (the words of each entry's frames, from its
// start frame on), zero for silence, and where a level file is missing or
// short, measured from the decoded frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/TrackCheck.h"

namespace nax {

struct TLevelEnvelope {
    std::vector<uint16_t> Words; // one per track frame
    std::vector<uint8_t> Known;  // 1 where Words holds a level (file, silence or decoded)
    int32_t Unknown = 0;         // frames whose level is not known yet
};

inline uint8_t LeftLevel(uint16_t word) { return static_cast<uint8_t>(word & 0xFF); }
inline uint8_t RightLevel(uint16_t word) { return static_cast<uint8_t>(word >> 8); }

// The words the level files hold for the report's entries. An entry whose
// level file is missing or holds fewer words than its frames leaves those
// frames unknown.
TLevelEnvelope ReadLevelWords(const TTrackReport& report);

// Fills the unknown frames with the levels of the decoded frames, decoded
// from the first unknown frame to the one after the last; frame k takes
// the level of decoded frame k + 1, where the sound the encoder measured
// for frame k comes out. A damaged frame counts as silence and the decode
// goes on after it. False when the track cannot be decoded or cancel was set.
bool FillDecodedLevels(const std::string& path, TLevelEnvelope& envelope,
                       const std::vector<std::string>& coefficientFiles = {},
                       const std::atomic<bool>* cancel = nullptr);

// The envelope in `columns` columns: per column the largest left and right
// level of its frames (0 for none), as level words.
std::vector<uint16_t> EnvelopeColumns(const TLevelEnvelope& envelope, int columns);

} // namespace nax
