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
// With read-ahead, a thread of the source's own reads, resamples and
// dithers the next few blocks while the encoder works on the last ones;
// the blocks come out in the order they were made, so the samples (and
// the dither) are the same as without.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
    int32_t OutRate() const { return Resampler ? 44100 : Rate; }
    bool Resamples() const { return Resampler != nullptr; }
    // Samples per channel the output of inputFrames frames has.
    int64_t OutFrames(int64_t inputFrames) const;
    // The left and right weight of each input channel (mixing only).
    const std::vector<double>& MixWeights() const { return Weights; }

    // Converts frames interleaved input frames (full scale 1.0); frames 0
    // flushes the resampler at the end. Appends 16-bit samples to out.
    void Convert(const double* input, size_t frames, std::vector<int16_t>& out);
    // Samples beyond full scale that were clipped so far.
    int64_t Clipped() const { return ClippedCount; }

private:
    void Quantise(const double* samples, size_t count, std::vector<int16_t>& out);

    int32_t In;
    int32_t Out;
    int32_t Rate;
    std::vector<double> Weights; // In pairs (left, right)
    std::vector<double> Mixed;
    std::vector<double> Resampled;
    void* Resampler = nullptr; // soxr_t
    uint64_t DitherState = 0x2545F4914F6CDD1Dull;
    int64_t ClippedCount = 0;
};

class TConvertedSource : public TPCMSource {
public:
    // Opens the file with libsndfile; ERiffException when it cannot be
    // read or converted. say: where the conversion line and the clipping
    // warning go.
    // readAhead: convert on a thread of its own, from the first Read on.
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
    // The next block of converted samples, at most the length told;
    // false at the end.
    bool Produce(std::vector<int16_t>& block, int64_t& clipped);
    // Makes Pending the next block (from the read-ahead ring or made here).
    bool NextBlock();
    void StartReader();
    void StopReader();
    void ReaderLoop();

    TUserInterface& UI;
    std::function<void(const std::string&)> Say;
    std::string FileName;
    void* File = nullptr; // SNDFILE*
    TSoundFileFacts FileFacts;
    std::unique_ptr<TSampleConverter> Converter;
    int64_t FramesLeft = 0; // output samples per channel still to deliver
    std::vector<double> Input;
    std::vector<int16_t> Pending;
    size_t PendingAt = 0;
    int64_t ClippedSoFar = 0;
    bool InputDone = false;
    bool Open = false;
    bool Announced = false;

    // Read-ahead: blocks made and not yet read, in order, each with the
    // clipped count after it; at most a few (memory stays flat).
    struct TBlock {
        std::vector<int16_t> Samples;
        int64_t Clipped = 0;
    };
    bool ReadAhead = false;
    std::thread Reader;
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<TBlock> Ready;
    std::vector<std::vector<int16_t>> Spare; // read blocks, for reuse
    std::exception_ptr Failure;
    bool ReaderDone = false;
    bool Stopping = false;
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
// readAhead: a converted file is converted on a thread of its own.
std::unique_ptr<TPCMSource> OpenEncodeInput(const std::string& fileName, TUserInterface& ui,
                                            std::function<void(const std::string&)> say, bool readAhead = false);

} // namespace nax
