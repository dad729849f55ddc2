// naxconv --info: what a track or a WAVE file holds.
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "CliMessages.h"
#include "Commands.h"
#include "ConvertedSource.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "track/FrameFormat.h"
#include "track/MpegStream.h"
#include "wave/RiffStream.h"

namespace nax {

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
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text += line;
}

std::string ShowTrack(const std::string& name, TConsoleUserInterface& ui)
{
    std::string text;
    TMPEGStream track(name, fmOpenRead, ui);
    const TNAXTrkStream& description = *track.TrackDescription();
    const TFrameRate& frameRate = FrameRateOfSize(track.GetFrameSize());
    const int rate = frameRate.SampleRate;
    const char* rateText = frameRate.Name;
    int32_t frames = track.FrameCount();
    text += name + "\n";
    Add(text, "  type      NAX track\n");
    Add(text, "  rate      %s (%d-byte frames)\n", rateText, track.GetFrameSize());
    Add(text, "  entries   %d\n", description.EntryCount());
    Add(text, "    %3s  %-8s  %10s  %10s\n", "#", "name", "frames", "start");
    for (int i = 0; i < description.EntryCount(); ++i)
        Add(text, "    %3d  %-8s  %10d  %10d\n", i + 1, description.EntryName(i).c_str(), description.EntryFrames(i),
            description.EntryStart(i));
    Add(text, "  frames    %d\n", frames);
    Add(text, "  duration  %s\n", Duration(static_cast<double>(frames) * FrameSamples / rate).c_str());
    return text;
}

// Empty when the file holds no sample data this system reads.
std::string ShowWave(const std::string& name, TConsoleUserInterface& ui)
{
    std::string text;
    TRiffStream wave(name, fmOpenRead, ui);
    if (!wave.IsOpen()) {
        ui.Say(CliMessages::NoDataChunk(name));
        return {};
    }
    int32_t channels = wave.Channels();
    int32_t rate = wave.SampleRate();
    int32_t bits = wave.BitsPerSample();
    text += name + "\n";
    Add(text, "  type      WAVE file\n");
    std::string layout = channels == 2 ? "stereo" : channels == 1 ? "mono" : std::to_string(channels) + " channels";
    Add(text, "  format    PCM, %d bit, %s, %d Hz\n", bits, layout.c_str(), rate);
    Add(text, "  data      %llu bytes\n", static_cast<unsigned long long>(wave.DataSize()));
    Add(text, "  frames    %d\n", wave.FrameCount());
    int64_t bytesPerSecond = static_cast<int64_t>(rate) * channels * ((bits + 7) / 8);
    if (bytesPerSecond > 0)
        Add(text, "  duration  %s\n",
            Duration(static_cast<double>(wave.DataSize()) / static_cast<double>(bytesPerSecond)).c_str());
    return text;
}

// A sound file the encoder takes only converted: what it holds and how it
// would be converted.
std::string ShowSound(const std::string& name, TConsoleUserInterface& ui)
{
    // The conversion's own checks (channels, rate, length) say no first.
    TConvertedSource source(name, ui, {});
    const TSoundFileFacts& f = source.Facts();
    std::string text = name + "\n";
    const std::string layout = f.Channels == 2   ? "stereo"
                               : f.Channels == 1 ? "mono"
                                                 : std::to_string(f.Channels) + " channels";
    Add(text, "  type      %s sound file\n", f.Container.c_str());
    Add(text, "  format    %s, %s, %d Hz\n", f.Encoding.c_str(), layout.c_str(), f.SampleRate);
    Add(text, "  samples   %lld per channel\n", static_cast<long long>(f.Frames));
    Add(text, "  duration  %s\n", Duration(static_cast<double>(f.Frames) / f.SampleRate).c_str());
    Add(text, "  encodes   converted: %s, %d frames\n", ConversionText(f).c_str(), source.FrameCount());
    return text;
}

} // namespace

std::string FailureText(const std::string& fileName, const std::string& message)
{
    if (message.find(ExtractFileName(fileName)) != std::string::npos)
        return "Error: " + message;
    return "Error: " + fileName + ": " + message;
}

int ShowInfo(const std::vector<std::string>& files, TConsoleUserInterface& ui)
{
    int result = 0;
    bool first = true;
    for (const std::string& name : files) {
        std::string text;
        try {
            switch (FileKindOf(name)) {
            case TFileKind::fkTrack:
                text = ShowTrack(name, ui);
                break;
            case TFileKind::fkWave:
            case TFileKind::fkOther:
                // What the WAVE reader does not take may still encode, converted.
                try {
                    text = ShowWave(name, ui);
                } catch (const ERiffException& riff) {
                    try {
                        text = ShowSound(name, ui);
                    } catch (const ERiffException& other) {
                        if (KeepsWaveReadersWord(name, riff))
                            throw riff;
                        throw other;
                    }
                }
                if (text.empty())
                    result = 1;
                break;
            }
        } catch (const Exception& e) {
            ui.Say(FailureText(name, e.Message));
            result = 1;
        }
        if (!text.empty()) {
            std::printf("%s%s", first ? "" : "\n", text.c_str());
            first = false;
        }
        std::fflush(stdout);
    }
    return result;
}

} // namespace nax
