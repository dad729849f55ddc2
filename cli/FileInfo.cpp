/*
 * Gathers the facts of one file by trying readers in turn. A track is described from its own
 * stream; any other file goes to the RIFF reader first, then to the converting reader, and if both
 * refuse, to the header values probed beforehand. Each step is reached through the ERiffException
 * of the one before, so the exception types decide the path. Without a probed header the refusal
 * leaves DescribeFile as an exception.
 */
#include "FileInfo.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "CliMessages.h"
#include "ConvertedSource.h"
#include "WaveProbe.h"
#include "engine/FileKind.h"
#include "platform/Exceptions.h"
#include "track/FrameFormat.h"
#include "track/MpegStream.h"
#include "wave/RiffStream.h"

namespace nax {

namespace {

// The length is derived from the frame count: frames times FrameSamples gives the samples per
// channel, and those divided by the rate give the seconds, so Rate must be set before Seconds.
TFileInfo TrackInfo(const std::string& name, TConsoleUserInterface& ui)
{
    TFileInfo i;
    i.Path = name;
    i.Track = true;
    TMPEGStream track(name, fmOpenRead, ui);
    const TNAXTrkStream& d = *track.TrackDescription();
    const TFrameRate& frameRate = FrameRateOfSize(track.GetFrameSize());
    i.Title = TrackTitle(name);
    i.RateName = frameRate.Name;
    i.FrameSize = track.GetFrameSize();
    for (int e = 0; e < d.EntryCount(); ++e)
        i.Entries.push_back({d.EntryName(e), d.EntryFrames(e), d.EntryStart(e)});
    // As it decodes by default.
    i.Rate = frameRate.SampleRate;
    i.Channels = 2;
    i.Bits = 16;
    i.NaxFrames = track.FrameCount();
    i.Samples = i.NaxFrames * FrameSamples;
    i.Seconds = static_cast<double>(i.Samples) / i.Rate;
    return i;
}

// Derives Samples and Seconds from DataBytes, so Rate, Channels, Bits and DataBytes must be set
// first.
void SetLength(TFileInfo& i)
{
    // Bits are rounded up to whole bytes: 2 channels of 12 bits take 2 * ((12 + 7) / 8) = 4 bytes,
    // so 1000 data bytes hold 250 samples per channel. No channels or no bits give a block of 0,
    // which must not be divided by.
    const int64_t block = static_cast<int64_t>(i.Channels) * ((i.Bits + 7) / 8);
    i.Samples = block > 0 ? static_cast<int64_t>(i.DataBytes / static_cast<uint64_t>(block)) : 0;
    i.Seconds = i.Rate > 0 ? static_cast<double>(i.Samples) / i.Rate : 0.0;
}

std::string PcmEncoding(int bits)
{
    return "PCM, " + std::to_string(bits) + " bit";
}

} // namespace

TFileInfo DescribeFile(const std::string& name, TConsoleUserInterface& ui)
{
    // A FIFO or a device is never opened: reading it could block.
    struct stat st {};
    // stat follows links, so a link to a regular file passes. A name that stat fails on passes
    // too, which leaves the error to the reader.
    if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw Exception(CliMessages::CannotReadInput("not a regular file"));
    if (FileKindOf(name) == TFileKind::fkTrack)
        return TrackInfo(name, ui);
    TFileInfo i;
    i.Path = name;
    // The encoder's own reader first: what it takes is encoded as it is.
    const TWaveProbe probe = ProbeWave(name);
    try {
        TRiffStream wave(name, fmOpenRead, ui);
        // Thrown as a plain Exception, this passes the ERiffException handler below, and the
        // converting reader is not tried.
        if (!wave.IsOpen())
            throw Exception("no \"data\" chunk before the end of the file or a \"LIST\" chunk");
        i.Container = "WAVE";
        i.Rate = wave.SampleRate();
        i.Channels = wave.Channels();
        i.Bits = wave.BitsPerSample();
        i.Encoding = PcmEncoding(i.Bits);
        i.DataBytes = wave.DataSize();
        i.NaxFrames = wave.FrameCount();
        i.Encodable = true;
        SetLength(i);
        return i;
    } catch (const ERiffException& riff) {
        try {
            // The conversion's own checks (channels, rate, length) say no first.
            TConvertedSource source(name, ui, {});
            const TSoundFileFacts& f = source.Facts();
            i.Container = f.Container;
            i.Encoding = f.Encoding;
            i.Rate = f.SampleRate;
            i.Channels = f.Channels;
            // Without a probed header the width comes from the leading digits of the encoding's
            // name: "24-bit" gives 24, and a name that starts with no digit gives 0.
            i.Bits = probe.Found ? probe.BitsPerSample : std::atoi(f.Encoding.c_str());
            i.DataBytes = probe.Found ? probe.DeclaredBytes : 0;
            i.Samples = f.Frames;
            i.Seconds = f.SampleRate > 0 ? static_cast<double>(f.Frames) / f.SampleRate : 0.0;
            i.NaxFrames = source.FrameCount();
            i.Encodable = true;
            i.Conversion = ConversionText(f);
            return i;
        } catch (const ERiffException& other) {
            // Both refusals are at hand here, the RIFF reader's and the converting reader's; one
            // is chosen and serves either as the exception or as the fallback for Reason.
            const ERiffException& refusal = KeepsWaveReadersWord(name, riff) ? riff : other;
            if (!probe.Found)
                throw refusal;
            // Neither reads it: what its header says, and why.
            i.Container = "WAVE";
            i.Rate = static_cast<int32_t>(probe.SampleRate);
            i.Channels = probe.Channels;
            i.Bits = probe.BitsPerSample;
            if (probe.FormatTag == 1) {
                i.Encoding = PcmEncoding(i.Bits);
            } else {
                char tag[48];
                // The tag is padded to four hex digits: 0x55 with 16 bits reads "format tag
                // 0x0055, 16 bit".
                std::snprintf(tag, sizeof tag, "format tag 0x%04X, %d bit", probe.FormatTag, i.Bits);
                i.Encoding = tag;
            }
            // The smaller count is taken, so a header that declares more than HeldBytes does not
            // lengthen the samples and seconds SetLength computes next.
            i.DataBytes = probe.HeldBytes < probe.DeclaredBytes ? probe.HeldBytes : probe.DeclaredBytes;
            SetLength(i);
            i.Reason = NotEncodableReason(probe, name);
            if (i.Reason.empty())
                i.Reason = refusal.Message;
            return i;
        }
    }
}

} // namespace nax
