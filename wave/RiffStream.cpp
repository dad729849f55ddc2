#include <algorithm>
#include "wave/RiffStream.h"

#include <cstring>

#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "platform/FileStream.h"
#include "wave/RiffFile.h"
#include "wave/WaveMessages.h"

namespace nax {

namespace {

constexpr uint32_t ckidWAVE = FourCC("WAVE");
constexpr uint32_t ckidFmt = FourCC("fmt ");
constexpr uint32_t ckidData = FourCC("data");

constexpr uint32_t ckidDs64 = FourCC("ds64");

constexpr uint32_t FormatBytes = 16;     // the "fmt " chunk body as written
constexpr uint32_t FormatExBytes = 18;   // with the extension size field
constexpr uint32_t ExtensibleBytes = 40; // the extensible record, sub-format included
constexpr uint16_t WaveFormatExtensible = 0xFFFE;
// A chunk size a writer puts down when it does not know the size.
constexpr uint32_t UnknownSize = 0xFFFFFFFF;

uint64_t GetLE64(const unsigned char* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// The format record as it stands in the file, little-endian.
void EncodeFormat(const TPCMWaveFormat& f, unsigned char* p)
{
    auto put16 = [&p](uint16_t v) {
        *p++ = static_cast<unsigned char>(v);
        *p++ = static_cast<unsigned char>(v >> 8);
    };
    auto put32 = [&put16](uint32_t v) {
        put16(static_cast<uint16_t>(v));
        put16(static_cast<uint16_t>(v >> 16));
    };
    put16(f.FormatTag);
    put16(f.Channels);
    put32(f.SamplesPerSec);
    put32(f.AvgBytesPerSec);
    put16(f.BlockAlign);
    put16(f.BitsPerSample);
}

TPCMWaveFormat DecodeFormat(const unsigned char* p)
{
    auto get16 = [&p]() {
        uint16_t v = static_cast<uint16_t>(p[0] | p[1] << 8);
        p += 2;
        return v;
    };
    auto get32 = [&get16]() {
        uint32_t lo = get16();
        return lo | static_cast<uint32_t>(get16()) << 16;
    };
    TPCMWaveFormat f;
    f.FormatTag = get16();
    f.Channels = get16();
    f.SamplesPerSec = get32();
    f.AvgBytesPerSec = get32();
    f.BlockAlign = get16();
    f.BitsPerSample = get16();
    return f;
}

} // namespace

TRiffStream::TRiffStream(const std::string& fileName, uint16_t mode, TUserInterface& ui)
    : UI(ui), FileName(fileName), Mode(mode)
{
    // Only the one create mode writes; anything else opens for reading.
    if (Mode == fmCreate)
        CreateForWriting(std::make_unique<TRiffFile>(FileName, true));
    else
        OpenForReading();
}

TRiffStream::TRiffStream(int streamFd, const std::string& name, TUserInterface& ui)
    : UI(ui), FileName(name), Mode(fmCreate)
{
    CreateForWriting(std::make_unique<TRiffFile>(streamFd));
}

TRiffStream::~TRiffStream()
{
    CloseFile();
}

bool TRiffStream::CloseFile()
{
    if (!File)
        return true;
    // Also after a failed write: the sizes are put right for what the file
    // holds. TRiffFile reports failures by result, never by exception.
    bool ok = true;
    if (Mode == fmCreate && !DataStarted) {
        // A file without samples is still a whole WAVE file: its format
        // record and an empty "data" chunk.
        try {
            WriteSamples("", 0);
        } catch (const ERiffException&) {
            ok = false;
        }
    }
    if (Mode == fmCreate) {
        ok = File->Ascend(SubChunk) && ok;
        ok = File->Ascend(RiffChunk) && ok;
        ok = !File->Failed() && ok;
    }
    ok = File->Close() && ok;
    if (!WriteErrno)
        WriteErrno = File->WriteErrorNumber();
    File.reset();
    Open = false;
    return ok;
}

void TRiffStream::Complete()
{
    // The last samples may still sit in the I/O buffer: a disk that fills
    // up now must not pass for a finished file.
    if (!CloseFile() && Mode == fmCreate)
        throw ERiffException(WaveMessages::CannotSave, WriteErrno, FileName);
}

// ------------------------------------------------------------------ reading

void TRiffStream::OpenForReading()
{
    const std::string bare = ExtractFileName(FileName);

    char signature[4] = {'A', 'A', 'A', 'A'};
    {
        TFileStream probe(FileName, fmOpenRead); // EFOpenError passes on
        try {
            probe.Read(signature, 4);            // fewer bytes are no failure here
        } catch (const EStreamError&) {
            throw ERiffException(FormatMessage(WaveMessages::CannotOpen, bare), 0, FileName);
        }
    }

    File = std::make_unique<TRiffFile>(FileName, false);
    if (!File->IsOpen())
        throw ERiffException(FormatMessage(WaveMessages::UnableToOpen, bare), File->OpenError(), FileName);
    if (std::memcmp(signature, "RIFF", 4) != 0 && std::memcmp(signature, "RF64", 4) != 0)
        throw ERiffException(FormatMessage(WaveMessages::NotAWaveFile, bare), 0, FileName);
    if (!File->FindRiff(RiffChunk, ckidWAVE))
        throw ERiffException(FormatMessage(WaveMessages::NoWaveChunk, bare), 0, FileName);
    WalkSubChunks();
}

void TRiffStream::WalkSubChunks()
{
    const int64_t length = File->FileSize();
    const bool rf64 = RiffChunk.Id == ckidRF64;
    // Where the RIFF chunk ends. A size of 0xFFFFFFFF is what writers that
    // cannot seek back leave (and what RF64 puts there, its true size then
    // standing in the "ds64" chunk): the chunk runs to the end of the file.
    auto toEndOfFile = [&](int64_t offset) { return std::max<int64_t>(offset + MaxChunkSize, length); };
    int64_t riffEnd = RiffChunk.Size == UnknownSize ? toEndOfFile(RiffChunk.DataOffset)
                                                    : RiffChunk.DataOffset + static_cast<int64_t>(RiffChunk.Size);
    uint64_t ds64Data = 0;
    bool haveDs64 = false;

    for (;;) {
        if (!File->Descend(SubChunk))
            return; // end of the file: not open, no error
        // The data chunk's size may be one of the placeholders of a stream
        // or of RF64: its true size is worked out before the check.
        uint64_t size = SubChunk.Size;
        bool untilEnd = false;
        if (SubChunk.Id == ckidData) {
            const int64_t held = length >= 0 ? std::max<int64_t>(0, length - SubChunk.DataOffset) : 0;
            if (rf64 && haveDs64 && SubChunk.Size == UnknownSize && ds64Data != 0)
                size = ds64Data;
            else if (SubChunk.Size == UnknownSize || (SubChunk.Size == 0 && held > 0))
                untilEnd = true; // a streamed file: the samples are the bytes it holds
            if (untilEnd)
                size = static_cast<uint64_t>(held);
        }
        // Sizes are unsigned; the sum is taken in 64 bits.
        if (!untilEnd && SubChunk.DataOffset + static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX / 2)) >
                             riffEnd)
            throw ERiffException(WaveMessages::CorruptedData, 0, FileName);

        if (SubChunk.Id == ckidFmt) {
            ReadFormat();
            File->Ascend(SubChunk);
        } else if (rf64 && SubChunk.Id == ckidDs64) {
            // The 64-bit sizes: RIFF size, data size, sample count, ...
            unsigned char ds64[16];
            if (SubChunk.Size >= sizeof ds64 && File->Read(ds64, sizeof ds64) == sizeof ds64) {
                haveDs64 = true;
                const uint64_t riff = GetLE64(ds64);
                ds64Data = GetLE64(ds64 + 8);
                if (RiffChunk.Size == UnknownSize)
                    riffEnd = riff != 0 && riff < static_cast<uint64_t>(INT64_MAX / 2)
                                  ? RiffChunk.DataOffset + static_cast<int64_t>(riff)
                                  : toEndOfFile(RiffChunk.DataOffset);
            }
            File->Ascend(SubChunk);
        } else if (SubChunk.Id == ckidData) {
            // The sample reader handles 1 or 2 channels of 8 or 16 bits; any
            // other layout is refused before a sample is read.
            // A data chunk before any format chunk leaves every field zero,
            // which is no layout the reader can take either.
            if ((Format.Channels != 1 && Format.Channels != 2) ||
                (Format.BitsPerSample != 8 && Format.BitsPerSample != 16))
                throw ERiffException(WaveMessages::UnsupportedType, 0, FileName);
            // A file cut short holds fewer sample bytes than its data chunk
            // declares: only those count, so the frame count is the frames
            // the file really holds.
            DataBytes = size;
            if (length >= 0 && static_cast<uint64_t>(std::max<int64_t>(0, length - SubChunk.DataOffset)) < DataBytes)
                DataBytes = static_cast<uint64_t>(std::max<int64_t>(0, length - SubChunk.DataOffset));
            Open = true;
            return; // at the first sample byte
        } else {
            // Any other chunk, a LIST chunk of tags among them, is skipped:
            // such files are common and their samples are as good as any.
            File->Ascend(SubChunk);
        }
    }
}

void TRiffStream::ReadFormat()
{
    // The first 16 bytes are the format record; a longer chunk (18 bytes
    // and more) goes on with an extension, of which only the extensible
    // format's is looked at.
    if (SubChunk.Size > FormatBytes && SubChunk.Size < FormatExBytes)
        throw ERiffException(WaveMessages::FormatTooBig, 0, FileName);
    // A shorter chunk replaces only the first bytes of the record.
    unsigned char image[ExtensibleBytes] = {};
    EncodeFormat(Format, image);
    const uint32_t want = std::min<uint32_t>(SubChunk.Size, ExtensibleBytes);
    if (File->Read(image, want) != want)
        throw ERiffException(WaveMessages::CannotReadFormat, 0, FileName);
    Format = DecodeFormat(image);
    if (Format.FormatTag == WaveFormatExtensible) {
        // PCM samples in the extensible record: its sub-format is PCM's and
        // every bit of the container is a valid one.
        static constexpr unsigned char PcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                           0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
        const uint16_t extension = static_cast<uint16_t>(image[16] | image[17] << 8);
        const uint16_t validBits = static_cast<uint16_t>(image[18] | image[19] << 8);
        if (want == ExtensibleBytes && extension >= ExtensibleBytes - FormatExBytes &&
            std::memcmp(image + 24, PcmSubFormat, sizeof PcmSubFormat) == 0 && validBits == Format.BitsPerSample)
            Format.FormatTag = 1;
    }
    if (Format.FormatTag != 1)
        throw ERiffException(WaveMessages::UnknownFormat, 0, FileName);
    if (Format.SamplesPerSec != 44100 && Format.SamplesPerSec != 22050 && Format.SamplesPerSec != 11025)
        throw ERiffException(WaveMessages::UnsupportedRate, 0, FileName);
}

int32_t TRiffStream::Read(void* buffer, int32_t count)
{
    if (!Open || Mode == fmCreate) {
        UI.ShowError(WaveMessages::NotOpenForReading);
        return 0;
    }
    if (count <= 0)
        return 0;
    uint32_t got = File->Read(buffer, static_cast<uint32_t>(count));
    if (got != static_cast<uint32_t>(count))
        Open = false; // every later read shows the message
    return static_cast<int32_t>(got);
}

// ------------------------------------------------------------------ writing

void TRiffStream::CreateForWriting(std::unique_ptr<TRiffFile> file)
{
    DataStarted = false;
    DeclaredBytes = 0;
    File = std::move(file);
    if (!File->IsOpen())
        throw ERiffException(FormatMessage(WaveMessages::CannotCreate, FileName), File->OpenError(), FileName);

    RiffChunk = TChunkInfo{};
    RiffChunk.Id = ckidRIFF;
    RiffChunk.Size = 4; // provisional: filled in when the file is completed
    RiffChunk.Type = ckidWAVE;
    if (!File->CreateChunk(RiffChunk))
        throw ERiffException(FormatMessage(WaveMessages::ChunkNotSaved, FileName), 0, FileName);
    SubChunk = TChunkInfo{};
    SubChunk.Id = ckidFmt;
    SubChunk.Size = FormatBytes;
    if (!File->CreateChunk(SubChunk))
        throw ERiffException(FormatMessage(WaveMessages::ChunkNotSaved, FileName), 0, FileName);

    Open = true;
    SetChannels(1);
    SetSampleRate(0);
    SetBlockAlign(1);
    SetBitsPerSample(8);
    SetAvgBytesPerSec(0);
}

void TRiffStream::Write(const void* buffer, int32_t count)
{
    if (count < 0)
        count = 0;
    WriteSamples(buffer, static_cast<uint32_t>(count));
}

void TRiffStream::WriteZeros(uint32_t count)
{
    WriteSamples(nullptr, count);
}

void TRiffStream::WriteSamples(const void* buffer, uint32_t count)
{
    if (Mode != fmCreate || !File)
        throw ERiffException(WaveMessages::CannotSave, 0, FileName);

    if (!DataStarted) {
        // The format is fixed now: its record goes out, the "data" chunk
        // follows.
        Open = false;
        unsigned char image[FormatBytes];
        EncodeFormat(Format, image);
        if (File->Write(image, FormatBytes) != FormatBytes)
            throw ERiffException(WaveMessages::FormatNotSaved, File->WriteErrorNumber(), FileName);
        File->Ascend(SubChunk);
        TChunkInfo data;
        data.Id = ckidData;
        data.Size = 0;
        if (!File->CreateChunk(data))
            throw ERiffException(WaveMessages::DataChunkNotSaved, File->WriteErrorNumber(), FileName);
        SubChunk = data;
        Open = true;
        if (DeclaredBytes > 0) {
            // The sizes of the whole file: the RIFF size counts the form
            // type, the "fmt " chunk and the data chunk's header.
            const auto riff = static_cast<uint32_t>(SubChunk.DataOffset - RiffChunk.DataOffset + DeclaredBytes);
            if (!File->DeclareChunkSize(SubChunk, static_cast<uint32_t>(DeclaredBytes)) ||
                !File->DeclareChunkSize(RiffChunk, riff))
                throw ERiffException(WaveMessages::DataChunkNotSaved, File->WriteErrorNumber(), FileName);
        }
    }
    DataStarted = true;

    // The RIFF size (everything after its size field, the data's pad byte
    // included) must still fit its 32 bits after these bytes.
    const int64_t end = File->Position() + static_cast<int64_t>(count);
    const int64_t pad = (end - SubChunk.DataOffset) & 1;
    if (end + pad - RiffChunk.DataOffset > MaxChunkSize)
        throw ERiffException(WaveMessages::CannotSave, 0, FileName);

    bool written = buffer ? File->Write(buffer, count) == count : File->WriteZeros(count);
    if (!written)
        throw ERiffException(WaveMessages::CannotSave, File->WriteErrorNumber(), FileName);
}

// ------------------------------------------------------------------ queries

uint64_t TRiffStream::DataSize() const
{
    return Open ? DataBytes : 0;
}

int32_t TRiffStream::Channels() const
{
    return Open ? Format.Channels : 0;
}

int32_t TRiffStream::SampleRate() const
{
    return Open ? static_cast<int32_t>(Format.SamplesPerSec) : 0;
}

int32_t TRiffStream::BitsPerSample() const
{
    return Open && Format.FormatTag == 1 ? Format.BitsPerSample : 0;
}

int32_t TRiffStream::FrameCount() const
{
    if (!Open)
        return 0;
    // Here a channel count other than 1 counts as stereo.
    const auto bytesPerFrame = static_cast<uint32_t>(WaveFrameBytes(SampleRate(), Channels() == 1 ? 1 : 2, BitsPerSample()));
    return static_cast<int32_t>(std::min<uint64_t>(DataSize() / bytesPerFrame, INT32_MAX));
}

// ------------------------------------------------------------------ setters

void TRiffStream::SetChannels(uint16_t channels)
{
    if (Open && !DataStarted)
        Format.Channels = channels;
}

void TRiffStream::SetSampleRate(uint32_t rate)
{
    if (Open && !DataStarted)
        Format.SamplesPerSec = rate;
}

void TRiffStream::SetBlockAlign(uint16_t align)
{
    if (Open && !DataStarted)
        Format.BlockAlign = align;
}

void TRiffStream::SetBitsPerSample(uint16_t bits)
{
    if (Open && !DataStarted) {
        Format.BitsPerSample = bits;
        Format.FormatTag = 1;
    }
}

void TRiffStream::DeclareDataSize(uint64_t bytes)
{
    if (Mode != fmCreate || DataStarted)
        return;
    // Whole sample pairs of 16 bits at most, and what the RIFF size holds.
    const auto most = static_cast<uint64_t>(MaxChunkSize - FormatBytes - 20) & ~uint64_t{1};
    DeclaredBytes = std::min(bytes, most) & ~uint64_t{1};
}

void TRiffStream::SetAvgBytesPerSec(uint32_t bytes)
{
    if (Open && !DataStarted)
        Format.AvgBytesPerSec = bytes;
}

} // namespace nax
