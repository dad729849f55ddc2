/*
 * Reads the header records of a RIFF/WAVE file and words two messages from them. ProbeWave walks
 * the chunks up to the sample data and fills a TWaveProbe; NotEncodableReason and
 * TruncationWarning work on that record alone and do not open the file again. Both return an empty
 * text while Found is false, so a file that is no WAVE file, or whose data chunk is not reached,
 * brings no message from here.
 */
#include "WaveProbe.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/FileNames.h"

namespace nax {

namespace {

uint32_t U32(const unsigned char* b)
{
    // Each byte is widened before its shift; a last byte of 0x80 or more shifted by 24 as an int
    // would reach the sign bit.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint16_t U16(const unsigned char* b)
{
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

// Makes the name one word for a shell: each quote inside closes the string, adds an escaped quote
// and opens it again, so it's becomes 'it'\''s'.
std::string Quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace

TWaveProbe ProbeWave(const std::string& fileName)
{
    TWaveProbe probe;
    std::ifstream in(fileName, std::ios::binary);
    unsigned char head[12];
    if (!in.read(reinterpret_cast<char*>(head), 12) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return probe;
    in.seekg(0, std::ios::end);
    const uint64_t fileSize = static_cast<uint64_t>(in.tellg());
    uint64_t at = 12;
    bool haveFormat = false;
    // A bounded walk: a hostile file cannot keep it going.
    for (int chunks = 0; chunks < 1000 && at + 8 <= fileSize; ++chunks) {
        unsigned char chunk[8];
        // Seeks from the start of the file each time, because reading the format record has moved
        // the stream on.
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(chunk), 8))
            break;
        const uint32_t size = U32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            unsigned char fmt[16];
            if (!in.read(reinterpret_cast<char*>(fmt), 16))
                break;
            probe.FormatTag = U16(fmt);
            probe.Channels = U16(fmt + 2);
            probe.SampleRate = U32(fmt + 4);
            probe.BitsPerSample = U16(fmt + 14);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            probe.DeclaredBytes = size;
            // Cannot go below zero, as the loop condition holds at + 8 within the file. The count
            // runs to the end of the file, so chunks after the samples are included.
            probe.HeldBytes = fileSize - (at + 8);
            // The format record must come before the data chunk, since the walk ends here.
            probe.Found = haveFormat;
            break;
        }
        // Chunks are padded to an even length: one at 12 with size 17 puts the next at 12 + 8 + 17
        // + 1 = 38. The sum is 64 bits wide, so a size near 4 GiB does not wrap it back.
        at += 8 + static_cast<uint64_t>(size) + (size & 1);
    }
    return probe;
}

std::string NotEncodableReason(const TWaveProbe& probe, const std::string& fileName)
{
    // Integer PCM, float and the extensible record are read (and converted
    // where need be); their refusals (channels, rate) are the readers' own.
    if (!probe.Found || probe.FormatTag == 1 || probe.FormatTag == 3 || probe.FormatTag == 0xFFFE)
        return {};
    char tag[16];
    std::snprintf(tag, sizeof tag, "0x%04X", probe.FormatTag);
    const std::string converted = ChangeFileExt(fileName, "") + "-pcm.wav";
    return std::string("format tag ") + tag + ", " + std::to_string(probe.SampleRate) + " Hz, " +
           std::to_string(probe.BitsPerSample) + " bits, " + std::to_string(probe.Channels) +
           " channels: samples of this coding are not read; convert them to PCM first, for example: ffmpeg -i " +
           Quoted(fileName) + " " + Quoted(converted);
}

std::string TruncationWarning(const TWaveProbe& probe)
{
    // 0xFFFFFFFF (and 0) are the sizes streaming writers leave: "to the end".
    if (!probe.Found || probe.DeclaredBytes == 0xFFFFFFFFu || probe.DeclaredBytes == 0 ||
        probe.HeldBytes >= probe.DeclaredBytes)
        return {};
    return "input truncated: holds " + std::to_string(probe.HeldBytes) + " of " +
           std::to_string(probe.DeclaredBytes) + " declared bytes";
}

} // namespace nax
