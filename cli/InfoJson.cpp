// naxconv --info --json: what each file holds, as one JSON array with fixed
// keys (listed in the man page).
#include <cstdio>
#include <fstream>
#include <iterator>

#include "BatchChecks.h"
#include "Commands.h"
#include "WaveProbe.h"
#include "engine/FileKind.h"
#include "engine/TrackCheck.h"
#include "platform/Exceptions.h"
#include "track/FrameFormat.h"
#include "track/MpegStream.h"
#include "wave/RiffStream.h"

namespace nax {

namespace {

std::string Number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// The Track object's first string: the title, where the description holds one.
std::string TrackTitle(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = text.find("Track{");
    if (at == std::string::npos)
        return {};
    at += 6;
    size_t space = text.find(' ', at);
    if (space == std::string::npos || space == at || space - at > 3)
        return {};
    size_t length = 0;
    for (size_t i = at; i < space; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return {};
        length = length * 10 + static_cast<size_t>(text[i] - '0');
    }
    if (space + 2 + length > text.size() || text[space + 1] != '"')
        return {};
    return text.substr(space + 2, length);
}

std::string TrackObject(const std::string& name, TConsoleUserInterface& ui)
{
    TMPEGStream track(name, fmOpenRead, ui);
    const TNAXTrkStream& d = *track.TrackDescription();
    const int rate = FrameRateOfSize(track.GetFrameSize()).SampleRate;
    const int64_t frames = track.FrameCount();
    const std::string title = TrackTitle(name);
    std::string o = "{\"path\": " + JsonString(name) + ", \"type\": \"track\", \"rate\": " + std::to_string(rate) +
                    ", \"channels\": 2, \"bits\": 16, \"nax_frames\": " + std::to_string(frames) +
                    ", \"samples\": " + std::to_string(frames * FrameSamples) +
                    ", \"seconds\": " + Number(static_cast<double>(frames) * FrameSamples / rate) +
                    ", \"title\": " + (title.empty() ? std::string("null") : JsonString(title)) + ", \"entries\": [";
    for (int i = 0; i < d.EntryCount(); ++i) {
        const bool silence = d.EntryName(i) == "Silence";
        o += std::string(i ? ", " : "") + "{\"kind\": " + (silence ? "\"silence\"" : "\"fragment\"") +
             ", \"file\": " + (silence ? std::string("null") : JsonString(d.EntryName(i) + ".MPP")) +
             ", \"start\": " + std::to_string(d.EntryStart(i)) + ", \"frames\": " + std::to_string(d.EntryFrames(i)) +
             "}";
    }
    return o + "]}";
}

// Also for a file the encoder refuses, as far as its header can be read.
std::string WaveObject(const std::string& name, TConsoleUserInterface& ui, bool& failed)
{
    const TWaveProbe probe = ProbeWave(name);
    std::string reason;
    int64_t frames = 0;
    uint64_t bytes = probe.HeldBytes < probe.DeclaredBytes ? probe.HeldBytes : probe.DeclaredBytes;
    try {
        TRiffStream wave(name, fmOpenRead, ui);
        if (!wave.IsOpen())
            reason = "no \"data\" chunk before the end of the file or a \"LIST\" chunk";
        frames = wave.FrameCount();
        bytes = wave.DataSize();
    } catch (const Exception& e) {
        reason = NotEncodableReason(probe, name);
        if (reason.empty())
            reason = e.Message;
        if (!probe.Found)
            throw;
    }
    const int block = probe.Channels * ((probe.BitsPerSample + 7) / 8);
    const int64_t samples = block > 0 ? static_cast<int64_t>(bytes / static_cast<uint64_t>(block)) : 0;
    failed = failed || !reason.empty();
    return "{\"path\": " + JsonString(name) + ", \"type\": \"wave\", \"rate\": " + std::to_string(probe.SampleRate) +
           ", \"channels\": " + std::to_string(probe.Channels) + ", \"bits\": " + std::to_string(probe.BitsPerSample) +
           ", \"nax_frames\": " + std::to_string(frames) + ", \"samples\": " + std::to_string(samples) +
           ", \"seconds\": " + Number(probe.SampleRate ? static_cast<double>(samples) / probe.SampleRate : 0.0) +
           ", \"title\": null, \"entries\": [], \"encodable\": " + (reason.empty() ? "true" : "false") +
           ", \"reason\": " + (reason.empty() ? std::string("null") : JsonString(reason)) + "}";
}

} // namespace

int ShowInfoJson(const std::vector<std::string>& files, TConsoleUserInterface& ui)
{
    int result = 0;
    std::string out = "[";
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& name = files[i];
        std::string object;
        try {
            const std::string unreadable = InputRefusal(name);
            if (!unreadable.empty())
                throw Exception("cannot read the input: " + unreadable);
            switch (FileKindOf(name)) {
            case TFileKind::fkTrack:
                object = TrackObject(name, ui);
                break;
            case TFileKind::fkWave: {
                bool refused = false;
                object = WaveObject(name, ui, refused);
                break;
            }
            case TFileKind::fkOther:
                throw Exception(WrongTypeMessage(name));
            }
        } catch (const Exception& e) {
            object = "{\"path\": " + JsonString(name) + ", \"error\": " + JsonString(e.Message) + "}";
            result = 1;
        }
        out += std::string(i ? ",\n " : "") + object;
    }
    out += "]\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    return result;
}

} // namespace nax
