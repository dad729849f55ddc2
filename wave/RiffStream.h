// RIFF/WAVE reader (mode 0) and writer (mode 0xFFFF) with a chunk reader
// and writer of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/UserInterface.h"
#include "wave/PcmSink.h"
#include "wave/PcmSource.h"

namespace nax {

struct TPCMWaveFormat {
    uint16_t FormatTag = 0;
    uint16_t Channels = 0;
    uint32_t SamplesPerSec = 0;
    uint32_t AvgBytesPerSec = 0;
    uint16_t BlockAlign = 0;
    uint16_t BitsPerSample = 0;
};

// Bytes of one sample instant of WAVE data, all channels (the block align):
// 2 channels or 1, 2 bytes per sample for 16 bits or 1. Any channel count
// other than 2 counts as one, any sample size other than 16 bits as 8.
constexpr int32_t WaveBlockAlign(int32_t channels, int32_t bits)
{
    return (channels == 2 ? 2 : 1) * (bits == 16 ? 2 : 1);
}

// Bytes of one frame of WAVE data: the 384 samples per channel of one
// coded frame at 44100 Hz, or the 192 (22050 Hz) or 96 (11025 Hz) samples
// that are brought up to them. 1536 for 16-bit stereo at 44100 Hz; half of
// that for 22050 Hz, a quarter for 11025 Hz, half for mono, half for 8 bits.
// Any other rate counts as 44100, any channel count other than 2 as mono,
// any sample size other than 8 bits as 16.
constexpr int32_t WaveFrameBytes(int32_t rate, int32_t channels, int32_t bits)
{
    int32_t count = 1536;
    if (rate == 22050)
        count /= 2;
    else if (rate == 11025)
        count /= 4;
    if (channels != 2)
        count /= 2;
    if (bits == 8)
        count /= 2;
    return count;
}

struct TChunkInfo {
    uint32_t Id = 0;
    uint32_t Size = 0;
    uint32_t Type = 0;
    int64_t DataOffset = 0;
    uint32_t Flags = 0;
};

class TRiffFile; // the buffered chunk-aware file underneath

class TRiffStream : public TPCMSource, public TPCMSink {
public:
    TRiffStream(const std::string& fileName, uint16_t mode, TUserInterface& ui);
    // Writes a WAVE stream to an open descriptor that is never sought (a
    // pipe): the stream owns the descriptor; name is what messages call it.
    // Its sizes are the declared ones (DeclareDataSize), a stream that ends
    // early is shorter than they say.
    TRiffStream(int streamFd, const std::string& name, TUserInterface& ui);
    ~TRiffStream() override; // a file being written is completed here; never throws
    // Completes a file being written now (sizes filled in, buffer flushed,
    // file closed) and raises ERiffException "Cannot save Wave data" when
    // any of it did not reach the disk. The destructor then has nothing
    // left to do.
    void Complete() override;
    TRiffStream(const TRiffStream&) = delete;
    TRiffStream& operator=(const TRiffStream&) = delete;

    int32_t Read(void* buffer, int32_t count) override;
    // Writes all count bytes or raises ERiffException.
    void Write(const void* buffer, int32_t count) override;
    // As Write with count zero bytes, which the file system may keep as a
    // hole instead of writing them out (lets very long files be made
    // without moving their bytes).
    void WriteZeros(uint32_t count);

    // Each answers 0 while the stream is not open.
    // The sample bytes of the data chunk (reading); more than 4 GiB only in
    // an RF64 file or a streamed one.
    uint64_t DataSize() const override;
    int32_t Channels() const override;
    int32_t SampleRate() const override;
    int32_t BitsPerSample() const override;
    int32_t FrameCount() const override;

    void SetChannels(uint16_t channels);
    void SetSampleRate(uint32_t rate);
    void SetBlockAlign(uint16_t align);
    void SetBitsPerSample(uint16_t bits);
    void SetAvgBytesPerSec(uint32_t bytes);
    // Before the first sample: the data chunk will hold this many bytes
    // (at most what the RIFF sizes hold), so its sizes go out right in the
    // header. A file is put right when it is completed with fewer.
    void DeclareDataSize(uint64_t bytes) override;

    bool IsOpen() const override { return Open; }

private:
    void OpenForReading();
    void WalkSubChunks();
    void ReadFormat();
    void CreateForWriting(std::unique_ptr<TRiffFile> file);
    bool CloseFile();
    // Write and WriteZeros; a null buffer writes zeros.
    void WriteSamples(const void* buffer, uint32_t count);

    TUserInterface& UI;
    std::unique_ptr<TRiffFile> File;
    TChunkInfo RiffChunk;
    TChunkInfo SubChunk;
    std::string FileName;
    uint16_t Mode = 0;
    TPCMWaveFormat Format;
    uint64_t DataBytes = 0;     // reading: the size of the data chunk
    uint64_t DeclaredBytes = 0; // writing: its size as declared before the first sample
    int WriteErrno = 0;         // writing: why the first failed write failed, kept after closing
    bool Open = false;
    bool DataStarted = false;
};

} // namespace nax
