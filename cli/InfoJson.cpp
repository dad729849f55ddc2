// naxconv --info --json: what each file holds, as one JSON array with fixed
// keys (listed in the man page).
#include <cstdio>

#include "BatchChecks.h"
#include "CliMessages.h"
#include "Commands.h"
#include "FileInfo.h"
#include "engine/TrackCheck.h"
#include "platform/Exceptions.h"

namespace nax {

namespace {

// Three decimals, so 2.5 gives "2.500", in line with the milliseconds of the text form.
std::string Number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// Silence is told from a fragment by the entry's name alone. A fragment "AB" starting at 0 with 10
// frames gives {"kind": "fragment", "file": "AB.MPP", "start": 0, "frames": 10}; for silence the
// file is null.
std::string Entries(const TFileInfo& i)
{
    std::string o = "[";
    for (size_t e = 0; e < i.Entries.size(); ++e) {
        const bool silence = i.Entries[e].Name == "Silence";
        o += std::string(e ? ", " : "") + "{\"kind\": " + (silence ? "\"silence\"" : "\"fragment\"") +
             ", \"file\": " + (silence ? std::string("null") : JsonString(i.Entries[e].Name + ".MPP")) +
             ", \"start\": " + std::to_string(i.Entries[e].Start) + ", \"frames\": " +
             std::to_string(i.Entries[e].Frames) + "}";
    }
    return o + "]";
}

// Tracks and sound files share the same keys up to "entries", which is an empty array for a sound
// file. "type" is "wave" for whatever is not a track, whatever its container.
std::string Object(const TFileInfo& i)
{
    std::string o = "{\"path\": " + JsonString(i.Path) + ", \"type\": " + (i.Track ? "\"track\"" : "\"wave\"") +
                    ", \"rate\": " + std::to_string(i.Rate) + ", \"channels\": " + std::to_string(i.Channels) +
                    ", \"bits\": " + std::to_string(i.Bits) + ", \"nax_frames\": " + std::to_string(i.NaxFrames) +
                    ", \"samples\": " + std::to_string(i.Samples) + ", \"seconds\": " + Number(i.Seconds) +
                    ", \"title\": " + (i.Title.empty() ? std::string("null") : JsonString(i.Title)) +
                    ", \"entries\": " + Entries(i);
    // These two keys are left out for a track. A reason is given only with "encodable": false and
    // is null otherwise.
    if (!i.Track)
        o += std::string(", \"encodable\": ") + (i.Encodable ? "true" : "false") +
             ", \"reason\": " + (i.Encodable ? std::string("null") : JsonString(i.Reason));
    return o + "}";
}

} // namespace

// Each name yields one object in the order given: a failure becomes an object with "path" and
// "error", so a reader can still match results to names.
int ShowInfoJson(const std::vector<std::string>& files, TConsoleUserInterface& ui)
{
    int result = 0;
    std::string out = "[";
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& name = files[i];
        std::string object;
        try {
            // Asked before DescribeFile opens anything; a text that is not empty is the reason for
            // refusing the file.
            const std::string unreadable = InputRefusal(name);
            if (!unreadable.empty())
                throw Exception(CliMessages::CannotReadInput(unreadable));
            object = Object(DescribeFile(name, ui));
        } catch (const Exception& e) {
            object = "{\"path\": " + JsonString(name) + ", \"error\": " + JsonString(e.Message) + "}";
            result = 1;
        }
        out += std::string(i ? ",\n " : "") + object;
    }
    out += "]\n";
    // The array is written in one go after the last file, so stdout gets no half-built JSON while
    // files are being read. With no files it is "[]".
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    return result;
}

} // namespace nax
