// The track description (.TRK): the whole text, its entry table and its
// sample-rate marker.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileStream.h"

namespace nax {

struct TTrackEntry {
    std::string Name; // 8-character fragment stem, or "Silence"
    int32_t Frames = 0;
    int32_t Start = 0;
};

constexpr int MaxTrackEntries = 250;
constexpr int64_t MaxTrackDescriptionSize = 100000;
extern const char* const TooManyFragmentsMessage;

class TNAXTrkStream : public TFileStream {
public:
    // Mode 0 opens and parses a description; mode 0xFFFF creates an empty one.
    TNAXTrkStream(const std::string& fileName, uint16_t mode);

    int16_t EntryCount() const { return Count; }
    uint8_t RateCode() const { return Rate; } // 0 = 48 kHz, 1 = 44.1 kHz, 2 = 32 kHz
    // Raise Exception "Property index out of range" for an index of 250 or more.
    const std::string& EntryName(int index) const;
    int32_t EntryFrames(int index) const;
    int32_t EntryStart(int index) const;

private:
    void ParseEntries();
    void ParseRate();

    std::vector<char> Text;
    std::array<TTrackEntry, MaxTrackEntries> Entries;
    int16_t Count = 0;
    uint8_t Rate = 1;
};

} // namespace nax
