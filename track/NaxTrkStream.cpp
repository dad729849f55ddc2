/*
 * Turns the text of a track description into a table of entries and a rate code, once, during
 * construction. The constructor loads the text, cuts it at its first zero byte and runs
 * ParseEntries, then ParseRate. The parsers look ahead through At, which gives 0 past the end, so
 * they need no length checks. Positions pass from step to step: a field reader reports where it
 * stopped, and the next field is sought from there.
 */
#include "track/NaxTrkStream.h"

#include <cstring>

#include "platform/Exceptions.h"
#include "track/TrackMessages.h"

namespace nax {

const char* const TooManyFragmentsMessage = TrackMessages::TooManyFragments;

namespace {

constexpr int64_t MinTrackDescriptionSize = 77;
constexpr size_t StemLength = 8;
constexpr size_t MaxNumberLength = 8;

// A stem names a file in the track's own directory and nothing else.
bool IsSafeStem(const std::string& stem)
{
    if (stem.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        return false;
    return stem != "..";
}

} // namespace

// Text that cannot be read in full, or is shorter than 77 bytes, gives an empty table and no
// exception; a caller can tell by EntryCount. An oversized file does raise one.
TNAXTrkStream::TNAXTrkStream(const std::string& fileName, uint16_t mode)
    : TFileStream(fileName, mode)
{
    if (mode != fmOpenRead)
        return; // a new description: written whole when its track is completed

    int64_t size = Size();
    if (size > MaxTrackDescriptionSize)
        throw EOutOfMemory(TooManyFragmentsMessage);

    // The extra zeros end the text even when the file holds no zero byte: 100 bytes read give 103
    // characters and a TextLength of at most 100.
    Text.assign(static_cast<size_t>(size) + 3, '\0');
    bool good = false;
    try {
        good = Read(Text.data(), static_cast<int32_t>(size)) == size;
    } catch (const EStreamError&) {
        good = false;
    }
    if (size < MinTrackDescriptionSize)
        good = false;
    // Everything after the first zero byte is no part of the text.
    TextLength = ::strnlen(Text.data(), Text.size());

    Rate = 1;
    if (good) {
        ParseEntries();
        ParseRate();
    } else {
        Count = 0;
    }
}

// The bound is the table's size, not Count: with 3 entries stored, index 5 gives a default entry
// with an empty name.
const std::string& TNAXTrkStream::EntryName(int index) const
{
    if (index < 0 || index >= MaxTrackEntries)
        throw Exception(TrackMessages::IndexOutOfRange);
    return Entries[static_cast<size_t>(index)].Name;
}

int32_t TNAXTrkStream::EntryFrames(int index) const
{
    if (index < 0 || index >= MaxTrackEntries)
        throw Exception(TrackMessages::IndexOutOfRange);
    return Entries[static_cast<size_t>(index)].Frames;
}

int32_t TNAXTrkStream::EntryStart(int index) const
{
    if (index < 0 || index >= MaxTrackEntries)
        throw Exception(TrackMessages::IndexOutOfRange);
    return Entries[static_cast<size_t>(index)].Start;
}

// value changes only on success, but end is set in every case, so a caller can go on from there.
// For "-12 " at pos 20, end becomes 23 and value -12; an empty field or a sign alone fails.
bool TNAXTrkStream::ReadNumber(size_t pos, int32_t& value, size_t& end) const
{
    size_t i = pos;
    while (i - pos <= MaxNumberLength && At(i) != ' ' && At(i) != '\0')
        ++i;
    end = i;
    // The field must be ended by its space, within 8 characters and before
    // the end of the text.
    if (At(i) != ' ' || i - pos > MaxNumberLength)
        return false;
    size_t p = pos;
    bool negative = false;
    if (At(p) == '+' || At(p) == '-') {
        negative = At(p) == '-';
        ++p;
    }
    if (p == i)
        return false;
    int32_t v = 0; // at most 8 characters: no overflow possible
    for (; p < i; ++p) {
        char c = At(p);
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    value = negative ? -v : v;
    return true;
}

void TNAXTrkStream::Store(const std::string& name, int32_t frames, int32_t start)
{
    TTrackEntry& e = Entries[static_cast<size_t>(Count)];
    e.Name = name;
    e.Frames = frames;
    e.Start = start;
    ++Count;
    // Raised as the 250th entry goes in, so a description can hold 249 at most and Count stays a
    // valid index for the next call.
    if (Count >= MaxTrackEntries)
        throw EOutOfMemory(TooManyFragmentsMessage);
}

bool TNAXTrkStream::ParseFragment(size_t q, size_t& end)
{
    end = q;
    if (At(q) != '8')
        return false;
    std::string stem;
    for (size_t k = 0; k < StemLength; ++k) {
        // Counted from q: the digit, two unchecked characters, the stem at q + 3 to q + 10, one
        // more unchecked character, then the frame number at q + 12.
        char c = At(q + 3 + k);
        if (c == '\0')
            return false;
        stem += c;
    }
    if (stem[0] != 'A' || stem[1] != 'F' || !IsSafeStem(stem))
        return false;
    int32_t frames = 0;
    int32_t start = 0;
    if (!ReadNumber(q + 12, frames, end))
        return false;
    if (!ReadNumber(end + 1, start, end))
        return false;
    Store(stem, frames, start);
    return true;
}

void TNAXTrkStream::ParseEntries()
{
    Count = 0;
    static constexpr char Word[] = "Fragment";

    // The first entry: the first "Fragment" object that parses as a fragment.
    size_t p = 0;
    bool found = false;
    for (size_t i = 0; i < TextLength && !found; ++i) {
        if (Text[i] != 'F')
            continue;
        bool match = true;
        for (size_t k = 1; k < 8 && match; ++k)
            match = At(i + k) == Word[k];
        if (match)
            found = ParseFragment(i + 9, p);
    }
    if (!found)
        return;

    // Further entries follow directly: "}c2 {" and a fragment or a silence.
    for (;;) {
        if (At(p + 1) != '}' || At(p + 2) != 'c' || At(p + 3) != '2' || At(p + 4) != ' ')
            break;
        // Neither end nor next - 2 falls below q, so each round moves p forward by at least 6 and
        // the loop must run out of text.
        size_t q = p + 6;
        if (At(q) == '0') {
            if (At(q + 2) == '"' && At(q + 3) == '"') {
                int32_t frames = 0;
                int32_t start = 0;
                size_t end = q;
                if (ReadNumber(q + 4, frames, end) && ReadNumber(end + 1, start, end))
                    Store("Silence", frames, start);
                p = end;
            } else {
                // Not an entry: go on at the next "c2".
                size_t next = std::string::npos;
                for (size_t i = q + 2; i + 1 < TextLength; ++i) {
                    if (Text[i] == 'c' && Text[i + 1] == '2') {
                        next = i;
                        break;
                    }
                }
                if (next == std::string::npos)
                    break;
                // Puts the "c2" found at p + 2, where the head of the loop expects it; p + 1 must
                // then hold the brace.
                p = next - 2;
            }
        } else {
            size_t end = q;
            ParseFragment(q, end);
            p = end;
        }
    }
}

// The last marker in the text wins, and without one the rate stays 1. For "}48 " the code becomes
// 0.
void TNAXTrkStream::ParseRate()
{
    for (size_t i = 0; i < TextLength; ++i) {
        if (Text[i] != '}' || At(i + 3) != ' ')
            continue;
        char a = At(i + 1);
        char b = At(i + 2);
        if (a == '3' && b == '2')
            Rate = 2;
        else if (a == '4' && b == '8')
            Rate = 0;
    }
}

} // namespace nax
