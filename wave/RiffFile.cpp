/*
 * Moves bytes between a file or stream and one buffer, and keeps chunk headers in step with the
 * data behind them. An object either reads or writes for its whole life. Reading, the buffer is a
 * window on the file and Pos moves freely; writing, it holds the bytes from BufStart on that are
 * not yet out. A chunk opened by CreateChunk is left by Ascend, inner chunks before outer ones and
 * all before Close, since sizes are counted from the write position. A failed flush bars further
 * data.
 */
#include "wave/RiffFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PosixIo.h"

namespace nax {

namespace {

uint32_t GetLE32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void PutLE32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// These chunks carry a four-byte type as the first part of their data, so their header is read and
// written as 12 bytes, not 8.
bool HasType(uint32_t id)
{
    return id == ckidRIFF || id == ckidRF64 || id == ckidLIST;
}

} // namespace

TRiffFile::TRiffFile(const std::string& fileName, bool create) : Writing(create)
{
    // Inputs are only ever opened for reading; a directory is no file.
    Fd = create ? CreateForWriting(fileName, false) : OpenForReading(fileName);
    if (Fd < 0)
        OpenErrno = errno;
    else
        Buffer.resize(IoBufferSize);
}

TRiffFile::TRiffFile(int streamFd) : Fd(streamFd), Writing(true), Streamed(true)
{
    if (Fd < 0)
        OpenErrno = EBADF;
    else
        Buffer.resize(IoBufferSize);
}

TRiffFile::~TRiffFile()
{
    Close();
}

int64_t TRiffFile::FileSize() const
{
    struct stat st {};
    if (Fd < 0 || ::fstat(Fd, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

// Gives up the descriptor even when the flush fails; a second call finds nothing open and answers
// true. The destructor drops the result, so a writer that must know it calls this first.
bool TRiffFile::Close()
{
    if (Fd < 0)
        return true;
    bool ok = Flush();
    ::close(Fd);
    Fd = -1;
    return ok;
}

// ------------------------------------------------------------------ reading

uint32_t TRiffFile::Read(void* buffer, uint32_t count)
{
    if (Fd < 0 || Writing)
        return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    uint32_t done = 0;
    // With 10000 bytes left in the window and 50000 asked for, the first pass copies 10000 and the
    // second reads 40000 straight into the caller's memory.
    while (done < count) {
        if (Pos >= BufStart && Pos < BufStart + static_cast<int64_t>(BufLen)) {
            size_t at = static_cast<size_t>(Pos - BufStart);
            size_t take = std::min<size_t>(BufLen - at, count - done);
            std::memcpy(out + done, Buffer.data() + at, take);
            done += static_cast<uint32_t>(take);
            Pos += static_cast<int64_t>(take);
            continue;
        }
        size_t want = count - done;
        bool direct = want >= Buffer.size();
        unsigned char* into = direct ? out + done : Buffer.data();
        size_t len = direct ? want : Buffer.size();
        const size_t n = PReadAll(Fd, into, len, Pos).Done;
        if (n == 0)
            break; // end of the file, or a failure: the caller sees a short count
        if (direct) {
            done += static_cast<uint32_t>(n);
            Pos += static_cast<int64_t>(n);
        } else {
            BufStart = Pos;
            BufLen = n;
        }
    }
    return done;
}

bool TRiffFile::Seek(int64_t position)
{
    if (Fd < 0 || Writing || position < 0)
        return false;
    // The window is kept, so a move inside it needs no new read. A position past the end is
    // accepted, and the next Read delivers nothing.
    Pos = position;
    return true;
}

bool TRiffFile::Descend(TChunkInfo& chunk)
{
    int64_t start = Position();
    unsigned char header[8];
    if (Read(header, 8) != 8)
        return false;
    TChunkInfo c;
    c.Id = GetLE32(header);
    c.Size = GetLE32(header + 4);
    // Counted from behind the size field: a RIFF chunk at 0 gets 8, though reading goes on at 12,
    // because its size includes the type.
    c.DataOffset = start + 8;
    if (HasType(c.Id)) {
        unsigned char type[4];
        if (Read(type, 4) != 4)
            return false;
        c.Type = GetLE32(type);
    }
    chunk = c;
    return true;
}

bool TRiffFile::FindRiff(TChunkInfo& chunk, uint32_t formType)
{
    if (!Seek(0))
        return false;
    // A header takes 8 bytes at least, so the position rises with each chunk skipped. On failure
    // chunk holds the last one entered, if there was one.
    while (Descend(chunk)) {
        if ((chunk.Id == ckidRIFF || chunk.Id == ckidRF64) && chunk.Type == formType)
            return true;
        Ascend(chunk);
    }
    return false;
}

// ------------------------------------------------------------------ writing

bool TRiffFile::PutAt(int64_t offset, const void* bytes, size_t count)
{
    // Bytes not yet written out are changed in the buffer.
    if (offset >= BufStart && offset + static_cast<int64_t>(count) <= BufStart + static_cast<int64_t>(BufLen)) {
        std::memcpy(Buffer.data() + (offset - BufStart), bytes, count);
        return true;
    }
    if (Streamed)
        return false;
    const TIoResult r = PWriteAll(Fd, bytes, count, offset);
    if (r.Done != count && !WriteErrno)
        WriteErrno = r.Error;
    return r.Done == count;
}

void TRiffFile::NoteWriteFailure(int error)
{
    WriteFailed = true;
    if (!WriteErrno)
        WriteErrno = error;
}

bool TRiffFile::Flush()
{
    if (Fd < 0 || !Writing || BufLen == 0)
        return !WriteFailed;
    const TIoResult r =
        Streamed ? WriteAll(Fd, Buffer.data(), BufLen) : PWriteAll(Fd, Buffer.data(), BufLen, BufStart);
    // What did not reach the disk is dropped: the position is the end of
    // the bytes the file really holds.
    BufStart += static_cast<int64_t>(r.Done);
    if (r.Done != BufLen)
        NoteWriteFailure(r.Error);
    // Emptied after a failure too. With BufStart at 80000, 40000 bytes held and 25000 accepted,
    // the position falls back to 105000.
    BufLen = 0;
    return !WriteFailed;
}

uint32_t TRiffFile::Write(const void* buffer, uint32_t count)
{
    if (Fd < 0 || !Writing || WriteFailed)
        return 0;
    const int64_t start = Position();
    const auto* in = static_cast<const unsigned char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        if (BufLen == Buffer.size() && !Flush())
            break;
        size_t take = std::min<size_t>(Buffer.size() - BufLen, count - done);
        std::memcpy(Buffer.data() + BufLen, in + done, take);
        BufLen += take;
        done += static_cast<uint32_t>(take);
    }
    // Bytes buffered by earlier calls go out first. For a call of 100 bytes starting at 39990, a
    // flush that stops at 39995 gives 5, and one that stops at 30000 gives 0.
    if (WriteFailed)
        return static_cast<uint32_t>(std::clamp<int64_t>(Position() - start, 0, count));
    return done;
}

bool TRiffFile::WriteZeros(uint64_t count)
{
    if (Fd < 0 || !Writing || !Flush())
        return false;
    if (count > static_cast<uint64_t>(INT64_MAX - BufStart))
        return false;
    if (Streamed) {
        // A stream has no holes: the zeros go through the buffer.
        const std::vector<unsigned char> zeros(Buffer.size(), 0);
        for (uint64_t left = count; left > 0;) {
            const auto n = static_cast<uint32_t>(std::min<uint64_t>(left, zeros.size()));
            if (Write(zeros.data(), n) != n)
                return false;
            left -= n;
        }
        return true;
    }
    // Lengthening a file with ftruncate makes the new part read as zeros. The flush above left
    // BufStart at the write position; it must move to the new end, or the next write would land
    // among the zeros.
    int64_t end = BufStart + static_cast<int64_t>(count);
    if (::ftruncate(Fd, static_cast<off_t>(end)) != 0) {
        NoteWriteFailure(errno);
        return false;
    }
    BufStart = end;
    return true;
}

bool TRiffFile::CreateChunk(TChunkInfo& chunk)
{
    unsigned char header[12];
    PutLE32(header, chunk.Id);
    PutLE32(header + 4, chunk.Size);
    PutLE32(header + 8, chunk.Type);
    uint32_t len = HasType(chunk.Id) ? 12 : 8;
    int64_t start = Position();
    if (Write(header, len) != len) {
        // No half header stays behind: the file ends with the last whole
        // chunk.
        if (!Streamed && Position() > start && ::ftruncate(Fd, static_cast<off_t>(start)) == 0)
            BufStart = start;
        return false;
    }
    // The size field then lies at DataOffset - 4, where DeclareChunkSize and Ascend rewrite it.
    chunk.DataOffset = start + 8;
    chunk.Flags = ckfCreated;
    return true;
}

bool TRiffFile::DeclareChunkSize(TChunkInfo& chunk, uint32_t size)
{
    if (Fd < 0 || !Writing || !(chunk.Flags & ckfCreated))
        return false;
    unsigned char field[4];
    PutLE32(field, size);
    if (!PutAt(chunk.DataOffset - 4, field, 4))
        return false;
    chunk.Size = size;
    return true;
}

bool TRiffFile::Ascend(TChunkInfo& chunk)
{
    if (Fd < 0)
        return false;
    // A chunk of 5 bytes with its data at 20 ends at 25, and the pad byte moves the next header to
    // 26.
    if (!Writing)
        return Seek(chunk.DataOffset + static_cast<int64_t>(chunk.Size) + (chunk.Size & 1));
    if (!(chunk.Flags & ckfCreated))
        return false;

    int64_t bytes = Position() - chunk.DataOffset;
    if (bytes >= 0 && !(bytes & 1) && bytes == static_cast<int64_t>(chunk.Size))
        return true; // nothing to fill in; the buffer goes out later
    // The size goes to the disk after the data: after a failed write only
    // what the file really holds counts.
    if (Streamed) {
        // Only the pad byte can still be added; the declared size stays.
        const unsigned char pad = 0;
        if (bytes & 1 && Write(&pad, 1) != 1)
            return false;
        return Flush();
    }
    bool ok = Flush();
    int64_t end = BufStart;
    if (end < chunk.DataOffset)
        return false; // not even the chunk's header reached the disk
    bytes = end - chunk.DataOffset;
    // With data at 44 and the end at 145 there are 101 bytes: the pad goes to 145 and the size
    // stays 101. If it cannot be written, the cut leaves 100 bytes ending at 144, an even number
    // that needs no pad.
    if (bytes & 1) {
        const unsigned char pad = 0;
        if (!WriteFailed && PutAt(end, &pad, 1)) {
            // PutAt does not move the write position, so the pad byte is added to it here.
            BufStart = end + 1;
        } else {
            NoteWriteFailure(0);
            ok = false;
            if (::ftruncate(Fd, static_cast<off_t>(end - 1)) == 0) {
                --bytes;
                BufStart = end - 1;
            }
        }
    }
    if (bytes > MaxChunkSize)
        return false; // a size field never wraps
    // The pad is not part of this size, but an enclosing chunk does count it, as its own count
    // runs to the write position.
    if (static_cast<uint32_t>(bytes) != chunk.Size) {
        unsigned char size[4];
        PutLE32(size, static_cast<uint32_t>(bytes));
        if (PutAt(chunk.DataOffset - 4, size, 4))
            chunk.Size = static_cast<uint32_t>(bytes);
        else
            ok = false;
    }
    return ok;
}

} // namespace nax
