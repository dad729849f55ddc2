/*
 * Keeps one descriptor together with a read-ahead window, BufferPos to BufferEnd, of bytes fetched
 * but not yet handed out. While that window holds bytes, the system's file offset is ahead of the
 * caller's position, so Position subtracts the difference, Write moves the offset back first, and
 * Seek discards the window. Opening closes the previous file and empties the window. System
 * failures become stream exceptions, except in Write, which returns a short count and keeps the
 * error number.
 */
#include "platform/FileStream.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Exceptions.h"
#include "platform/PosixIo.h"

namespace nax {

namespace {
constexpr size_t ReadAhead = 65536;
}

TFileStream::TFileStream(const std::string& fileName, uint16_t mode)
{
    OpenOwnFile(fileName, mode);
}

TFileStream::~TFileStream()
{
    CloseOwnFile();
}

void TFileStream::OpenOwnFile(const std::string& fileName, uint16_t mode)
{
    CloseOwnFile();
    if (mode == fmOpenRead) {
        // Inputs are only ever opened for reading; a directory is no file.
        Fd = OpenForReading(fileName);
        if (Fd < 0)
            throw EFOpenError(fileName, errno);
        // Only files opened for reading get this buffer. Its size is also the threshold at which
        // Read bypasses it.
        ReadBuffer.resize(ReadAhead);
    } else if (mode == fmCreate) {
        Fd = CreateForWriting(fileName, true);
        if (Fd < 0)
            throw EFCreateError(fileName, errno);
    } else {
        throw EStreamError(PlatformMessages::InvalidStreamMode, 0, fileName);
    }
    Name = fileName;
    BufferPos = BufferEnd = 0;
}

bool TFileStream::CreateNewOwnFile(const std::string& fileName)
{
    CloseOwnFile();
    Fd = CreateNewForWriting(fileName);
    if (Fd < 0) {
        // A taken name is an expected answer, so it is told apart from real failures by errno.
        if (errno == EEXIST)
            return false;
        throw EFCreateError(fileName, errno);
    }
    Name = fileName;
    BufferPos = BufferEnd = 0;
    return true;
}

std::unique_ptr<TFileStream> TFileStream::CreateNew(const std::string& fileName)
{
    // The default constructor is protected, which std::make_unique could not reach.
    std::unique_ptr<TFileStream> file(new TFileStream());
    if (!file->CreateNewOwnFile(fileName))
        return nullptr;
    return file;
}

void TFileStream::CloseOwnFile()
{
    if (Fd >= 0)
        ::close(Fd);
    // Marks the stream as closed, so closing again, as the destructor may, does nothing.
    Fd = -1;
    BufferPos = BufferEnd = 0;
}

// After a 100-byte read that filled 65536 bytes, the system offset is 65536; moving back by 65436
// restores 100.
void TFileStream::DropReadBuffer()
{
    // Put the file offset back where the caller believes it is.
    if (BufferEnd > BufferPos)
        ::lseek(Fd, -static_cast<off_t>(BufferEnd - BufferPos), SEEK_CUR);
    BufferPos = BufferEnd = 0;
}

// Serves buffered bytes first, then refills or reads directly. With 1000 bytes buffered, a request
// for 70000 copies those 1000 and reads the other 69000 straight into the caller's buffer.
int32_t TFileStream::Read(void* buffer, int32_t count)
{
    if (Fd < 0 || count <= 0)
        return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    int32_t done = 0;
    while (done < count) {
        if (BufferPos == BufferEnd) {
            const size_t want = static_cast<size_t>(count - done);
            // Large reads go straight to the caller's buffer; so does every
            // read of a created file, which has no read-ahead buffer.
            if (want >= ReadBuffer.size()) {
                const TIoResult r = ReadAll(Fd, out + done, want);
                if (r.Error != 0)
                    throw EStreamError(FormatMessage(PlatformMessages::ReadError, Name), r.Error, Name);
                done += static_cast<int32_t>(r.Done);
                break; // all of it, or the end of the file
            }
            const TIoResult r = ReadAll(Fd, ReadBuffer.data(), ReadBuffer.size());
            if (r.Error != 0)
                throw EStreamError(FormatMessage(PlatformMessages::ReadError, Name), r.Error, Name);
            // The end of the file: what was copied so far is returned as a short count.
            if (r.Done == 0)
                break;
            BufferPos = 0;
            BufferEnd = r.Done;
        }
        size_t take = std::min(BufferEnd - BufferPos, static_cast<size_t>(count - done));
        std::memcpy(out + done, ReadBuffer.data() + BufferPos, take);
        BufferPos += take;
        done += static_cast<int32_t>(take);
    }
    return done;
}

int32_t TFileStream::Write(const void* buffer, int32_t count)
{
    if (Fd < 0 || count <= 0)
        return 0;
    // Without this the data would land after the read-ahead instead of at the caller's position.
    DropReadBuffer();
    // Disk full or an I/O error: the caller sees a short count, and
    // WriteErrorNumber tells why.
    const TIoResult r = WriteAll(Fd, buffer, static_cast<size_t>(count));
    if (r.Done < static_cast<size_t>(count))
        WriteErrno = r.Error;
    return static_cast<int32_t>(r.Done);
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    if (Fd < 0)
        throw EStreamError(PlatformMessages::NoFile);
    if (origin == TSeekOrigin::soCurrent) {
        // The system offset may be ahead of the caller, so a relative seek is turned into an
        // absolute one. This must precede emptying the window, which Position needs.
        offset += Position();
        origin = TSeekOrigin::soBeginning;
    }
    BufferPos = BufferEnd = 0;
    int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : SEEK_END;
    off_t r = ::lseek(Fd, static_cast<off_t>(offset), whence);
    if (r < 0)
        throw EStreamError(FormatMessage(PlatformMessages::SeekError, Name), errno, Name);
    return r;
}

int64_t TFileStream::Position()
{
    if (Fd < 0)
        return 0;
    off_t r = ::lseek(Fd, 0, SEEK_CUR);
    if (r < 0)
        throw EStreamError(FormatMessage(PlatformMessages::SeekError, Name), errno, Name);
    // Offset 65536 with 65436 bytes still unread in the window gives position 100.
    return static_cast<int64_t>(r) - static_cast<int64_t>(BufferEnd - BufferPos);
}

int64_t TFileStream::Size()
{
    if (Fd < 0)
        return 0;
    // fstat gives the size without moving the file offset, so the read-ahead stays valid.
    struct stat st {};
    if (::fstat(Fd, &st) != 0)
        throw EStreamError(FormatMessage(PlatformMessages::SizeError, Name), errno, Name);
    return st.st_size;
}

} // namespace nax
