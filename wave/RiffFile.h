// A small buffered RIFF file: the chunk-aware file service underneath
// TRiffStream. It opens a file for reading or creates one for writing,
// moves bytes through one I/O buffer, and enters, leaves and creates chunks.
// Nothing here throws; every operation reports failure by its result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wave/RiffStream.h"

namespace nax {

// The four characters as a little-endian 32-bit identifier, as they stand
// in the file.
constexpr uint32_t FourCC(const char (&s)[5])
{
    return static_cast<uint32_t>(static_cast<unsigned char>(s[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[3])) << 24;
}

constexpr uint32_t ckidRIFF = FourCC("RIFF");
// The 64-bit form: its sizes of 0xFFFFFFFF stand in a "ds64" chunk.
constexpr uint32_t ckidRF64 = FourCC("RF64");
constexpr uint32_t ckidLIST = FourCC("LIST");

// TChunkInfo.Flags: the chunk was created by this file, so leaving it fills
// in its size.
constexpr uint32_t ckfCreated = 1;

// The largest size a chunk's 32-bit size field holds.
constexpr int64_t MaxChunkSize = 0xFFFFFFFFLL;

class TRiffFile {
public:
    static constexpr size_t IoBufferSize = 40000;

    // Opens an existing file for reading, or creates (replacing) a file for
    // writing. IsOpen tells whether that worked.
    TRiffFile(const std::string& fileName, bool create);
    // Writes a stream to an open descriptor (a pipe, a terminal) that is
    // never sought: bytes go out in order, a size already written stays as
    // it was declared. The file owns the descriptor and closes it.
    explicit TRiffFile(int streamFd);
    ~TRiffFile(); // closes, writing out the buffer
    TRiffFile(const TRiffFile&) = delete;
    TRiffFile& operator=(const TRiffFile&) = delete;

    bool IsOpen() const { return Fd >= 0; }
    // Why the file could not be opened or created: the system's error
    // number, 0 while the file is open.
    int OpenError() const { return OpenErrno; }
    // The file offset of the next byte read or written.
    int64_t Position() const { return Writing ? BufStart + static_cast<int64_t>(BufLen) : Pos; }

    // Reading. Returns the bytes delivered: fewer than count at the end of
    // the file or when the system fails.
    uint32_t Read(void* buffer, uint32_t count);
    bool Seek(int64_t position);
    // The file's length in bytes; -1 when it cannot be told.
    int64_t FileSize() const;
    // Reads the header of the chunk at the current position (with the form
    // or list type of a "RIFF" or "LIST" chunk) and stands after it. False
    // when no complete header is there.
    bool Descend(TChunkInfo& chunk);
    // From the start of the file, enters the first "RIFF" (or "RF64") chunk
    // of the form type, skipping any others.
    bool FindRiff(TChunkInfo& chunk, uint32_t formType);

    // Writing. Returns the bytes written: fewer than count when the file
    // system refuses them (disk full, file size limit). After such a failure
    // the file takes no more data; Position is then the end of what reached
    // the disk.
    uint32_t Write(const void* buffer, uint32_t count);
    // Appends count zero bytes without passing them through the buffer (the
    // file system may keep them as a hole).
    bool WriteZeros(uint64_t count);
    // Writes the header of a new chunk (chunk.Id, chunk.Size as declared,
    // chunk.Type for "RIFF" and "LIST") at the current position.
    bool CreateChunk(TChunkInfo& chunk);
    // Declares the size of a created chunk whose header is still in the
    // I/O buffer (or, in a file, anywhere): the size leaving it compares
    // with.
    bool DeclareChunkSize(TChunkInfo& chunk, uint32_t size);
    bool Flush();
    bool Failed() const { return WriteFailed; }
    // Why the first failed write failed: the system's error number (ENOSPC
    // on a full disk, EFBIG past a file size limit), 0 when none failed or
    // the system told no reason.
    int WriteErrorNumber() const { return WriteErrno; }

    // Leaves the chunk: reading, moves to the end of its data and its pad
    // byte. Writing a created chunk: puts the number of data bytes written
    // after its header into its size field when that differs from the
    // declared size and appends the pad byte when that number is odd. When
    // the pad byte cannot be written (disk full) the last data byte is cut
    // off instead, so the chunk stays whole. In a stream a size cannot be
    // put right: a chunk that ended early keeps its declared size, the
    // stream being shorter than it says.
    bool Ascend(TChunkInfo& chunk);

    bool Close();

private:
    bool PutAt(int64_t offset, const void* bytes, size_t count);
    // A write failed: the file takes no more data; the first reason stays.
    void NoteWriteFailure(int error);

    int Fd = -1;
    int OpenErrno = 0;
    bool Writing = false;
    bool Streamed = false; // writing in order to a descriptor that never seeks
    bool WriteFailed = false;
    int WriteErrno = 0;
    std::vector<unsigned char> Buffer;
    int64_t BufStart = 0; // file offset of Buffer[0]
    size_t BufLen = 0;    // bytes held (reading: valid, writing: not yet written)
    int64_t Pos = 0;      // reading: the next byte to deliver
};

} // namespace nax
