// Small builders for the track tests: fragment files of recognisable frames
// (the description texts come from tests/support/TrackText.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "TrackText.h"

namespace tracktest {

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
