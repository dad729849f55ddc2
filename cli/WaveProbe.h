// What a WAVE file's header says, read without the WAVE reader's checks:
// for telling the user why a file cannot be encoded and whether it holds
// all the samples its header declares.
#pragma once

#include <cstdint>
#include <string>

namespace nax {

struct TWaveProbe {
    bool Found = false; // a RIFF/WAVE file with a "fmt " record and a "data" chunk
    uint16_t FormatTag = 0;
    uint16_t Channels = 0;
    uint32_t SampleRate = 0;
    uint16_t BitsPerSample = 0;
    uint32_t DeclaredBytes = 0; // the "data" chunk's size field
    uint64_t HeldBytes = 0;     // the sample bytes the file holds after the header
};

TWaveProbe ProbeWave(const std::string& fileName);

// For a WAVE file neither read as it stands nor converted: the coding of
// its samples (a format tag other than PCM's, float's and the extensible
// one) and the way out. Empty for every other file: what those readers
// refuse, they say themselves.
std::string NotEncodableReason(const TWaveProbe& probe, const std::string& fileName);

// "input truncated: holds N of M declared bytes", or empty.
std::string TruncationWarning(const TWaveProbe& probe);

} // namespace nax
