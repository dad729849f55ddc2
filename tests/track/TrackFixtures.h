// Small builders for the track tests: description texts in the notation the
// companion editor writes, and fragment files of recognisable frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace tracktest {

// One entry of a description; an empty stem makes a silence entry. The
// numbers are texts so that malformed ones can be written too.
struct Entry {
    std::string Stem;
    std::string Frames;
    std::string Start = "0";
};

inline std::string EntryText(const Entry& e)
{
    std::string t = e.Stem.empty() ? std::string("0 \"\"") : "8 \"" + e.Stem + "\"";
    return t + e.Frames + " " + e.Start + " }";
}

// A description holding the entries in one Stack, a title string and the
// sample-rate marker.
inline std::string TrackText(const std::vector<Entry>& entries, const std::string& rate = "44",
                             const std::string& title = "")
{
    std::string t = "A-IO=5 Track{" + std::to_string(title.size()) + " \"" + title + "\"=5 Stack{1 3 [";
    for (size_t i = 0; i < entries.size(); ++i)
        t += (i == 0 ? "=8 Fragment{" : "c2 {") + EntryText(entries[i]);
    return t + "]}c1 {0 0 []}" + rate + " 0 \"\"0 }";
}

// Byte k of frame f of a fragment made with this seed.
inline uint8_t FrameByte(int seed, int frame, int k)
{
    return static_cast<uint8_t>(seed * 53 + frame * 31 + k * 7 + 1);
}

// A fragment file: the tag 2C 00 and frames of recognisable bytes; extra
// bytes are appended after the last frame.
inline std::vector<uint8_t> FragmentBytes(int frames, int frameSize, int seed, int extra = 0)
{
    std::vector<uint8_t> b = {0x2C, 0x00};
    for (int f = 0; f < frames; ++f)
        for (int k = 0; k < frameSize; ++k)
            b.push_back(FrameByte(seed, f, k));
    for (int k = 0; k < extra; ++k)
        b.push_back(0x5A);
    return b;
}

inline void MakeFragment(const std::string& path, int frames, int frameSize, int seed, int extra = 0)
{
    naxtest::WriteFile(path, FragmentBytes(frames, frameSize, seed, extra));
}

// The silent bytes an entry of the given frames delivers, its pattern
// restarting at the entry's start.
inline std::vector<uint8_t> SilenceBytes(int frames, int frameSize)
{
    uint8_t rate = frameSize == 384 ? 0xC4 : frameSize == 576 ? 0xC8 : 0xC0;
    std::vector<uint8_t> b;
    for (int j = 0; j < frames * frameSize; ++j) {
        int p = j % (frameSize / 4);
        b.push_back(p < 2 ? 0xFF : p == 2 ? rate : 0x00);
    }
    return b;
}

} // namespace tracktest
