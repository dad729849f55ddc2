#include "platform/FileStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Exceptions.h"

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
        // Inputs are only ever opened for reading.
        Fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
        if (Fd < 0)
            throw EFOpenError(fileName);
        struct stat st {};
        if (::fstat(Fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            ::close(Fd);
            Fd = -1;
            throw EFOpenError(fileName);
        }
        ReadBuffer.resize(ReadAhead);
    } else if (mode == fmCreate) {
        Fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (Fd < 0)
            throw EFCreateError(fileName);
    } else {
        throw EStreamError("Invalid Stream Mode");
    }
    Name = fileName;
    BufferPos = BufferEnd = 0;
}

bool TFileStream::CreateNewOwnFile(const std::string& fileName)
{
    CloseOwnFile();
    Fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd < 0) {
        if (errno == EEXIST)
            return false;
        throw EFCreateError(fileName);
    }
    Name = fileName;
    BufferPos = BufferEnd = 0;
    return true;
}

std::unique_ptr<TFileStream> TFileStream::CreateNew(const std::string& fileName)
{
    std::unique_ptr<TFileStream> file(new TFileStream());
    if (!file->CreateNewOwnFile(fileName))
        return nullptr;
    return file;
}

void TFileStream::CloseOwnFile()
{
    if (Fd >= 0)
        ::close(Fd);
    Fd = -1;
    BufferPos = BufferEnd = 0;
}

void TFileStream::DropReadBuffer()
{
    // Put the file offset back where the caller believes it is.
    if (BufferEnd > BufferPos)
        ::lseek(Fd, -static_cast<off_t>(BufferEnd - BufferPos), SEEK_CUR);
    BufferPos = BufferEnd = 0;
}

int32_t TFileStream::Read(void* buffer, int32_t count)
{
    if (Fd < 0 || count <= 0)
        return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    int32_t done = 0;
    if (ReadBuffer.empty()) {
        while (done < count) {
            ssize_t n = ::read(Fd, out + done, static_cast<size_t>(count - done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw EStreamError("Read error on file " + Name);
            }
            if (n == 0)
                break;
            done += static_cast<int32_t>(n);
        }
        return done;
    }
    while (done < count) {
        if (BufferPos == BufferEnd) {
            size_t want = static_cast<size_t>(count - done);
            if (want >= ReadBuffer.size()) {
                // Large reads go straight to the caller's buffer.
                ssize_t n = ::read(Fd, out + done, want);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    throw EStreamError("Read error on file " + Name);
                }
                if (n == 0)
                    break;
                done += static_cast<int32_t>(n);
                continue;
            }
            ssize_t n = ::read(Fd, ReadBuffer.data(), ReadBuffer.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw EStreamError("Read error on file " + Name);
            }
            if (n == 0)
                break;
            BufferPos = 0;
            BufferEnd = static_cast<size_t>(n);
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
    DropReadBuffer();
    const auto* in = static_cast<const unsigned char*>(buffer);
    int32_t done = 0;
    while (done < count) {
        ssize_t n = ::write(Fd, in + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break; // disk full or I/O error: the caller sees a short count
        }
        if (n == 0)
            break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    if (Fd < 0)
        throw EStreamError("Stream has no file");
    if (origin == TSeekOrigin::soCurrent) {
        offset += Position();
        origin = TSeekOrigin::soBeginning;
    }
    BufferPos = BufferEnd = 0;
    int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : SEEK_END;
    off_t r = ::lseek(Fd, static_cast<off_t>(offset), whence);
    if (r < 0)
        throw EStreamError("Seek error on file " + Name);
    return r;
}

int64_t TFileStream::Position()
{
    if (Fd < 0)
        return 0;
    off_t r = ::lseek(Fd, 0, SEEK_CUR);
    if (r < 0)
        throw EStreamError("Seek error on file " + Name);
    return static_cast<int64_t>(r) - static_cast<int64_t>(BufferEnd - BufferPos);
}

int64_t TFileStream::Size()
{
    if (Fd < 0)
        return 0;
    struct stat st {};
    if (::fstat(Fd, &st) != 0)
        throw EStreamError("Cannot read size of file " + Name);
    return st.st_size;
}

} // namespace nax
