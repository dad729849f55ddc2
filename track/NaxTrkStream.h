// The track description (.TRK): the whole text, its entry table and its
// sample-rate marker.
#pragma once

#include <array>
#include <cstddef>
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
    // The character at pos, or 0 at and after the end of the text (its first
    // zero byte).
    char At(size_t pos) const { return pos < TextLength ? Text[pos] : '\0'; }
    // A number field at pos, ended by a space within 8 characters. end is
    // where the scan stopped; false when the field does not convert.
    bool ReadNumber(size_t pos, int32_t& value, size_t& end) const;
    // A fragment entry whose stem-length digit is at q; end is the position
    // reached. Stores the entry when every check holds.
    bool ParseFragment(size_t q, size_t& end);
    void Store(const std::string& name, int32_t frames, int32_t start);

    std::vector<char> Text;
    size_t TextLength = 0;
    std::array<TTrackEntry, MaxTrackEntries> Entries;
    int16_t Count = 0;
    uint8_t Rate = 1;
};

} // namespace nax
