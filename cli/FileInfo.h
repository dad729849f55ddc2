// What --info tells about one file, gathered once for the text and the JSON
// form: a track's entries and title, or a sound file's format and what an
// encode by naxconv does with it (as it is, converted on the way in, or not
// at all and why).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ConsoleUserInterface.h"
#include "TrackTitle.h"

namespace nax {

struct TInfoEntry {
    std::string Name; // the fragment's stem, or "Silence"
    int32_t Frames = 0;
    int32_t Start = 0;
};

struct TFileInfo {
    std::string Path;
    bool Track = false;
    // A track.
    std::string Title; // empty when the description holds none
    std::string RateName;
    int32_t FrameSize = 0;
    std::vector<TInfoEntry> Entries;
    // A sound file.
    std::string Container; // "WAVE", "FLAC", "AIFF", ...
    std::string Encoding;  // "PCM, 16 bit", "24-bit", "format tag 0x0055, 16 bit"
    uint64_t DataBytes = 0; // a WAVE file's sample bytes; 0 when not told
    bool Encodable = false;
    std::string Conversion; // how it is converted on the way in; empty when taken as it is
    std::string Reason;     // why it is not encodable
    // Both.
    int32_t Rate = 0;
    int32_t Channels = 0;
    int32_t Bits = 0;
    int64_t Samples = 0;   // per channel
    int64_t NaxFrames = 0; // of the track, or of the track an encode would make
    double Seconds = 0;
};

// Reads the file's facts; raises the reader's exception when neither a
// track, nor a sound file, nor a WAVE header can be read from it.
TFileInfo DescribeFile(const std::string& name, TConsoleUserInterface& ui);

} // namespace nax
