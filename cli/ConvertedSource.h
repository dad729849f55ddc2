// The inputs of naxconv's encodes beyond the WAVE files the encoder reads as
// they stand: any sound file libsndfile reads (WAVE of any sample format,
// RF64, W64, AIFF, FLAC, ...), converted while it is read into what the
// encoder takes, 16-bit PCM of 1 or 2 channels at 44100, 22050 or 11025 Hz:
// - other rates resampled to 44100 Hz (libsoxr, very high quality);
// - more than 16 bits to 16 with TPDF dither from a fixed seed (a sample
//   that 16 bits hold exactly passes unchanged); values beyond full scale
//   clipped and counted;
// - more than 2 channels mixed to stereo with the ITU-R BS.775 coefficients,
//   scaled so that no sum can pass full scale.
// No temporary file: the samples go through fixed buffers, block by block.
// With read-ahead, threads of the source's own work ahead of the encoder:
// one reads the next few blocks, one mixes and resamples their left (or
// only) channel, one the right channel, one dithers (with the dither's
// values, which do not depend on the samples, made ahead by one more);
// every block goes through them in the order it was read, so the samples
// (and the dither) are the same as without.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/UserInterface.h"
#include "wave/PcmSource.h"

namespace nax {

// What a sound file holds and how it would be converted.
struct TSoundFileFacts {
    std::string Container; // "WAVE", "FLAC", "AIFF", ...
    std::string Encoding;  // "24-bit", "32-bit float", ...
    int32_t Channels = 0;
    int32_t SampleRate = 0;
    int64_t Frames = 0; // samples per channel
};

// The 16-bit stereo (or mono) conversion of one block of samples at a time,
// without any file: the mix, the resampler, the dither and the clipping.
class TSampleConverter {
public:
    // channelRoles: libsndfile's channel map of the input, empty when
    // unknown (then the common WAVE order of that channel count counts).
    TSampleConverter(int32_t channels, int32_t rate, std::vector<int> channelRoles = {});
    ~TSampleConverter();
    TSampleConverter(const TSampleConverter&) = delete;
    TSampleConverter& operator=(const TSampleConverter&) = delete;

    int32_t OutChannels() const { return Out; }
    int32_t OutRate() const { return Resamples() ? 44100 : Rate; }
    bool Resamples() const { return Resamplers[0] != nullptr; }
    // Samples per channel the output of inputFrames frames has.
    int64_t OutFrames(int64_t inputFrames) const;
    // The left and right weight of each input channel (mixing only).
    const std::vector<double>& MixWeights() const { return Weights; }

    // Converts frames interleaved input frames (full scale 1.0); frames 0
    // flushes the resampler at the end. Appends 16-bit samples to out.
    // The same as PrepareChannel of each channel and then Quantise.
    void Convert(const double* input, size_t frames, std::vector<int16_t>& out);
    // The mix and the resampler for one output channel (0 left or mono, 1
    // right): appends the channel's samples (full scale 1.0) to out. The
    // two channels may be prepared on two threads at once.
    void PrepareChannel(int32_t channel, const double* input, size_t frames, std::vector<double>& out);
    // The resampler alone, of a channel's samples already taken out of the
    // frames (no mix: input of 1 or 2 channels), at most a block's at a
    // time; the rest as PrepareChannel.
    void ResampleChannel(int32_t channel, const double* samples, size_t frames, std::vector<double>& out);
    // Dither, rounding and clipping of what PrepareChannel made, of the left
    // (or only) and the right channel (unused for mono): appends the 16-bit
    // samples, interleaved, to out. Preparing each channel and quantising
    // share no state, so each may run on a thread of its own.
    void Quantise(const std::vector<double>& left, const std::vector<double>& right, std::vector<int16_t>& out);
    // Samples beyond full scale that were clipped so far.
    int64_t Clipped() const { return ClippedCount; }
    // The next of the dither's values, a window at a time (each value the
    // difference of two of the generator's in a row): into window.
    void MakeDitherWindow(std::vector<double>& window);
    // Where Quantise takes its windows from instead (nothing: it makes them
    // itself). Then making them and quantising share no state, so each may
    // run on a thread of its own.
    void TakeDitherFrom(std::function<void(std::vector<double>&)> source);
    // How many samples Quantise and MakeDitherWindow may take at once, with
    // the processor's wider instructions where it has them (SSE2 for two,
    // AVX-512 for eight; eight unless told). The samples are the same at
    // any width.
    enum class TWidth { One, Two, Eight };
    void LimitWidth(TWidth width) { Width = width; }

private:

    int32_t In;
    int32_t Out;
    int32_t Rate;
    std::vector<double> Weights; // In pairs (left, right)
    std::vector<double> ChannelSamples[2];  // each channel's, before its resampler
    std::vector<double> Staged[2];          // Convert's
    size_t ResampledFrames = 0;             // asked of a resampler at a time
    void* Resamplers[2] = {nullptr, nullptr}; // soxr_t, one a channel
    // The dither: the generator's state after the values made so far, and
    // the window of values Quantise has not yet all taken.
    void MakeDither(); // Quantise's next window
    uint64_t DitherState = 0x2545F4914F6CDD1Dull;
    std::function<void(std::vector<double>&)> DitherSource;
    std::vector<double> Dither;
    size_t DitherAt = 0;
    TWidth Width = TWidth::Eight;
    int64_t ClippedCount = 0;
};

class TConvertedSource : public TPCMSource {
public:
    // Opens the file with libsndfile; ERiffException when it cannot be
    // read or converted. say: where the conversion line and the clipping
    // warning go.
    // readAhead: convert on threads of its own, from the first Read on.
    TConvertedSource(const std::string& fileName, TUserInterface& ui, std::function<void(const std::string&)> say,
                     bool readAhead = false);
    ~TConvertedSource() override;
    TConvertedSource(const TConvertedSource&) = delete;
    TConvertedSource& operator=(const TConvertedSource&) = delete;

    uint64_t DataSize() const override;
    int32_t Channels() const override;
    int32_t SampleRate() const override;
    int32_t BitsPerSample() const override;
    int32_t FrameCount() const override;
    bool IsOpen() const override { return Open; }
    int32_t Read(void* buffer, int32_t count) override;

    const TSoundFileFacts& Facts() const { return FileFacts; }
    // "48000 Hz 24-bit 6 ch -> 44100 Hz 16-bit stereo"
    std::string Description() const;
    // Samples beyond full scale clipped up to the end of the block being
    // read.
    int64_t Clipped() const { return ClippedSoFar; }

private:
    class TReadAhead;
    // Reads the next block of the file and mixes and resamples each channel
    // of it into Prepared; last: the file has ended (Prepared holds what the
    // resamplers still held).
    void PrepareNext(bool& last);
    // The next block of converted samples, at most the length told;
    // false at the end. clipped: the count of clipped samples after it.
    // ahead: where the prepared blocks come from (none: read here).
    bool Produce(std::vector<int16_t>& block, int64_t& clipped, TReadAhead* ahead);
    // Makes Pending the next block (from the read-ahead or made here).
    bool NextBlock();

    TUserInterface& UI;
    std::function<void(const std::string&)> Say;
    std::string FileName;
    void* File = nullptr; // SNDFILE*
    TSoundFileFacts FileFacts;
    std::unique_ptr<TSampleConverter> Converter;
    // The file read here (without read-ahead).
    std::vector<double> Input;
    // The dither's side (the quantising read-ahead thread's): each
    // channel's samples of the block being quantised.
    std::vector<double> Prepared[2];
    int64_t FramesLeft = 0; // output samples per channel still to deliver
    bool InputDone = false;
    // The reader's side.
    std::vector<int16_t> Pending;
    size_t PendingAt = 0;
    int64_t ClippedSoFar = 0;
    bool Open = false;
    bool Announced = false;
    bool ReadAhead = false;
    std::unique_ptr<TReadAhead> Ahead; // from the first Read on
};

// Reads a sound file's facts with libsndfile; ERiffException when it cannot.
TSoundFileFacts SoundFileFacts(const std::string& fileName);
// The line that tells how an input converts, from its facts.
std::string ConversionText(const TSoundFileFacts& facts);

class ERiffException;
// When a file neither the WAVE reader nor the conversion takes, the WAVE
// reader's refusal is the one to tell for a RIFF file or a name ending in
// ".WAV"; libsndfile's reason otherwise.
bool KeepsWaveReadersWord(const std::string& fileName, const ERiffException& refusal);

// The input of an encode: a WAVE file the encoder reads as it stands, or
// else the file converted.
// readAhead: a converted file is converted on threads of its own.
std::unique_ptr<TPCMSource> OpenEncodeInput(const std::string& fileName, TUserInterface& ui,
                                            std::function<void(const std::string&)> say, bool readAhead = false);

} // namespace nax
