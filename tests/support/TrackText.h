// Track description texts for the tests, in the notation the companion
// editor writes: a Track object with a title, one Stack whose list holds the
// entries (the first a "=8 Fragment{" object, the others "c2 {"
// continuations), an empty second Stack, the sample-rate marker and a frame
// total. Header-only and free of the test framework, so the fuzz targets use
// it too; tests/support/tracktext.py builds the same texts for the scripts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace naxtest {

// One entry; an empty stem makes a silence entry. The numbers are texts so
// that malformed ones can be written too.
struct TrackEntry {
    std::string Stem;
    std::string Frames;
    std::string Start = "0";
};

// The pieces, for texts that are malformed on purpose.
inline std::string TrackTextHead(const std::string& title = "")
{
    return "A-IO=5 Track{" + std::to_string(title.size()) + " \"" + title + "\"=5 Stack{1 3 [";
}

inline std::string TrackEntryText(const TrackEntry& e, bool first)
{
    std::string t = first ? "=8 Fragment{" : "c2 {";
    t += e.Stem.empty() ? std::string("0 \"\"") : "8 \"" + e.Stem + "\"";
    return t + e.Frames + " " + e.Start + " }";
}

inline std::string TrackTextTail(const std::string& rate = "44", const std::string& total = "0")
{
    return "]}c1 {0 0 []}" + rate + " 0 \"\"" + total + " }";
}

// A description holding the entries, with the sample-rate marker ("44",
// "48", "32"), a title and the frame total (which reading ignores).
inline std::string TrackText(const std::vector<TrackEntry>& entries, const std::string& rate = "44",
                             const std::string& title = "", const std::string& total = "0")
{
    std::string t = TrackTextHead(title);
    for (size_t i = 0; i < entries.size(); ++i)
        t += TrackEntryText(entries[i], i == 0);
    return t + TrackTextTail(rate, total);
}

// The description exactly as an encode run writes it: one fragment entry of
// `frames` frames from frame 0, the total repeated at the end.
inline std::string WrittenTrackText(const std::string& stem, int64_t frames, const std::string& rate = "44")
{
    std::string n = std::to_string(frames);
    return TrackTextHead() + TrackEntryText({stem, n, "0"}, true) + TrackTextTail(rate, n);
}

} // namespace naxtest
