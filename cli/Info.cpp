// naxconv --info: what a track or a WAVE file holds.
#include <cstdarg>
#include <cstdio>
#include <system_error>

#include "Commands.h"
#include "FileInfo.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"

namespace nax {

// Works in whole milliseconds, rounded once at the start, so that a carry reaches the higher
// fields: 59.9996 seconds become 60000 ms and read "1:00.000", not "0:60.000". Hours appear from
// 3600000 ms on: 3725.5 seconds read "1:02:05.500", 65.25 seconds "1:05.250".
std::string Duration(double seconds)
{
    long ms = static_cast<long>(seconds * 1000 + 0.5);
    char text[48];
    if (ms >= 3600000L)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld.%03ld", ms / 3600000L, ms / 60000 % 60, ms / 1000 % 60,
                      ms % 1000);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld.%03ld", ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
}

namespace {

// Appends printf-style text.
__attribute__((format(printf, 2, 3))) void Add(std::string& text, const char* format, ...)
{
    // One call adds at most 511 characters; vsnprintf cuts the rest.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text += line;
}

std::string Layout(int channels)
{
    return channels == 2 ? "stereo" : channels == 1 ? "mono" : std::to_string(channels) + " channels";
}

std::string TrackText(const TFileInfo& i)
{
    // The path is joined directly, not through Add, so its length is not bound by Add's buffer.
    std::string text = i.Path + "\n";
    Add(text, "  type        NAX track\n");
    if (!i.Title.empty())
        Add(text, "  title       %s\n", i.Title.c_str());
    Add(text, "  rate        %s (%d-byte frames)\n", i.RateName.c_str(), i.FrameSize);
    Add(text, "  entries     %zu\n", i.Entries.size());
    // The column widths match those of the rows below and have to be changed together with them.
    Add(text, "    %3s  %-8s  %10s  %10s\n", "#", "name", "frames", "start");
    // Entries are numbered from 1 for the reader, while the index starts at 0.
    for (size_t e = 0; e < i.Entries.size(); ++e)
        Add(text, "    %3zu  %-8s  %10d  %10d\n", e + 1, i.Entries[e].Name.c_str(), i.Entries[e].Frames,
            i.Entries[e].Start);
    Add(text, "  frames      %lld\n", static_cast<long long>(i.NaxFrames));
    Add(text, "  duration    %s\n", Duration(i.Seconds).c_str());
    return text;
}

std::string SoundText(const TFileInfo& i)
{
    std::string text = i.Path + "\n";
    // The joined string is a temporary that lives until the end of the whole statement, so its
    // c_str stays valid during the call to Add.
    Add(text, "  type        %s\n", i.Container == "WAVE" ? "WAVE file" : (i.Container + " sound file").c_str());
    Add(text, "  format      %s, %s, %d Hz\n", i.Encoding.c_str(), Layout(i.Channels).c_str(), i.Rate);
    // A WAVE file shows its byte count even when it is 0; for other containers 0 means not told,
    // and the line is left out.
    if (i.DataBytes > 0 || i.Container == "WAVE")
        Add(text, "  data        %llu bytes\n", static_cast<unsigned long long>(i.DataBytes));
    Add(text, "  samples     %lld per channel\n", static_cast<long long>(i.Samples));
    if (i.Encodable)
        Add(text, "  NAX frames  %lld\n", static_cast<long long>(i.NaxFrames));
    Add(text, "  duration    %s\n", Duration(i.Seconds).c_str());
    if (!i.Encodable)
        Add(text, "  encodable   no, because %s\n", i.Reason.c_str());
    else if (i.Conversion.empty())
        Add(text, "  encodable   yes\n");
    else
        Add(text, "  encodable   yes, converted: %s\n", i.Conversion.c_str());
    return text;
}

} // namespace

// The name is put in front only when the message does not hold it yet. For "/a/b.wav" a message
// containing "b.wav" stays as it is, and "bad header" becomes "Error: /a/b.wav: bad header".
std::string FailureText(const std::string& fileName, const std::string& message)
{
    if (message.find(ExtractFileName(fileName)) != std::string::npos)
        return "Error: " + message;
    return "Error: " + fileName + ": " + message;
}

std::string FailureText(const std::string& fileName, const Exception& failure)
{
    std::string message = failure.Message;
    // Stream errors may carry a system error number. Its text is added unless the message has it
    // already, and 0 means there is none to add.
    if (const auto* stream = dynamic_cast<const EStreamError*>(&failure); stream && stream->Errno != 0) {
        const std::string reason = std::generic_category().message(stream->Errno);
        if (message.find(reason) == std::string::npos)
            message += ": " + reason;
    }
    return FailureText(fileName, message);
}

// A file that fails is reported and the loop goes on, so the other files are still described; one
// failure is enough for a result of 1.
int ShowInfo(const std::vector<std::string>& files, TConsoleUserInterface& ui)
{
    int result = 0;
    bool first = true;
    for (const std::string& name : files) {
        std::string text;
        try {
            const TFileInfo info = DescribeFile(name, ui);
            text = info.Track ? TrackText(info) : SoundText(info);
        } catch (const Exception& e) {
            ui.Say(FailureText(name, e));
            result = 1;
        }
        if (!text.empty()) {
            // The blank line stands before each text but the first one printed, so a failed file
            // leaves no gap at the top.
            std::printf("%s%s", first ? "" : "\n", text.c_str());
            first = false;
        }
        // Flushed for each file, so its text is out before the next file is read or its failure is
        // reported.
        std::fflush(stdout);
    }
    return result;
}

} // namespace nax
