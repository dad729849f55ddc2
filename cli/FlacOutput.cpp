/*
 * Writes decoded PCM into FLAC through libsndfile, behind the same sink interface as the WAVE
 * output. The constructor opens the file and sets level and title before the first samples; Write
 * converts each buffer to shorts, and Complete closes the file and reports what went wrong.
 * UseFlacOutputs installs the choice between the two sinks in a converter, going by the output's
 * extension.
 */
#include "FlacOutput.h"

#include <cerrno>
#include <sndfile.h>
#include <vector>

#include "CliMessages.h"
#include "TrackTitle.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "wave/RiffStream.h"

namespace nax {

namespace {

// libsndfile takes the FLAC compression level as a fraction of 8.
constexpr double CompressionLevel5 = 5.0 / 8.0;

class TFlacOutput : public TPCMSink {
public:
    // Formats are narrowed to what the sink writes: a channel count other than 2 becomes 1, and a
    // width other than 8 becomes 16. Channels and BitsPerSample return these narrowed values.
    TFlacOutput(const std::string& name, uint32_t sampleRate, int32_t channels, int32_t bits,
                const std::string& title)
        : Name(name), ChannelCount(channels == 2 ? 2 : 1), Bits(bits == 8 ? 8 : 16)
    {
        SF_INFO info{};
        info.samplerate = static_cast<int>(sampleRate);
        info.channels = ChannelCount;
        info.format = SF_FORMAT_FLAC | (Bits == 8 ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_16);
        // Cleared first, so that a refusal by libsndfile without a failed system call does not
        // report an older error number.
        errno = 0;
        File = sf_open(name.c_str(), SFM_WRITE, &info);
        if (!File)
            throw EFCreateError(name, errno);
        double level = CompressionLevel5;
        if (sf_command(File, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) != SF_TRUE)
            Fail("the compression level was not taken");
        if (!title.empty() && sf_set_string(File, SF_STR_TITLE, TextAsUtf8(title).c_str()) != 0)
            Fail(sf_strerror(File));
    }

    // Closes a file that Complete was not called for, as when a run ends in an exception. The
    // result of the close is dropped, since a destructor must not throw.
    ~TFlacOutput() override
    {
        if (File)
            sf_close(File);
    }

    int32_t Channels() const override { return ChannelCount; }
    int32_t BitsPerSample() const override { return Bits; }

    void Write(const void* buffer, int32_t count) override
    {
        if (!File)
            throw EStreamError(CliMessages::CannotWriteFlac(Name, "the file is closed"), 0, Name);
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        // count is in bytes: 4096 bytes of 16-bit stereo are 2048 samples, and further down 1024
        // frames.
        const int32_t samples = Bits == 16 ? count / 2 : count;
        Samples.resize(static_cast<size_t>(samples));
        // The WAVE data's samples, as signed values of the same width:
        // 16-bit little-endian ones as they are, 8-bit ones without their
        // offset of 128 (libsndfile stores the top 8 bits of a short).
        for (int32_t i = 0; i < samples; ++i) {
            // Bytes 0x34 0x12 become 0x1234 on a host of either byte order. In 8 bits, 128 becomes
            // 0, 0 becomes -32768 and 255 becomes 32512.
            if (Bits == 16)
                Samples[static_cast<size_t>(i)] =
                    static_cast<short>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
            else
                Samples[static_cast<size_t>(i)] = static_cast<short>((bytes[i] - 128) * 256);
        }
        // libsndfile counts frames here, one sample for each channel, so buffers should end on a
        // whole frame; samples left over by the division are not written.
        const sf_count_t frames = samples / ChannelCount;
        if (sf_writef_short(File, Samples.data(), frames) != frames || sf_error(File) != SF_ERR_NO_ERROR)
            Fail(sf_strerror(File));
    }

    // Closing can still write buffered data, so a failure may first show here. After this call
    // Write raises an error, and a second Complete does nothing.
    void Complete() override
    {
        if (!File)
            return;
        // The error has to be read before the close, which destroys the handle.
        const int error = sf_error(File);
        SNDFILE* file = File;
        // Cleared before anything can throw, so that the destructor does not close the same handle
        // again.
        File = nullptr;
        const int closed = sf_close(file);
        if (error != SF_ERR_NO_ERROR || closed != 0)
            throw EStreamError(CliMessages::CannotWriteFlac(Name, sf_error_number(closed ? closed : error)), 0,
                               Name);
    }

private:
    [[noreturn]] void Fail(const std::string& reason)
    {
        throw EStreamError(CliMessages::CannotWriteFlac(Name, reason), 0, Name);
    }

    std::string Name;
    int32_t ChannelCount;
    int32_t Bits;
    SNDFILE* File = nullptr;
    std::vector<short> Samples;
};

} // namespace

bool IsFlacFileName(const std::string& name)
{
    return SameTextIgnoringCase(ExtractFileExt(name), FlacExtension);
}

std::unique_ptr<TPCMSink> CreateFlacOutput(const std::string& name, uint32_t sampleRate, int32_t channels,
                                           int32_t bitsPerSample, const std::string& title)
{
    return std::make_unique<TFlacOutput>(name, sampleRate, channels, bitsPerSample, title);
}

void UseFlacOutputs(TZelkConvertor& conv)
{
    // The lambda keeps a reference to the converter it is stored in and asks for TrackName when an
    // output is opened, so the title belongs to the track being decoded then, not to the one set
    // at installation.
    conv.OpenOutput = [&conv](const std::string& name, uint16_t rate, int16_t channels, int16_t bits,
                              TUserInterface& ui) -> std::unique_ptr<TPCMSink> {
        if (IsFlacFileName(name))
            return CreateFlacOutput(name, rate, channels, bits, TrackTitle(conv.TrackName()));
        return CreateWaveOutput(name, rate, channels, bits, ui);
    };
    conv.OutputUnlimited = [](const std::string& name) { return IsFlacFileName(name); };
}

} // namespace nax
