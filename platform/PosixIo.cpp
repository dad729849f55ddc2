/*
 * Wraps the POSIX open, read and write calls so that a signal does not cut them short. The four
 * transfer functions differ only in the lambda they hand to Repeat, which passes it the bytes
 * moved so far and gathers count and error into a TIoResult. The three open functions retry by
 * themselves and report through errno, which a caller must read before another call changes it.
 */
#include "platform/PosixIo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nax {

namespace {

// Repeats call(done) until count bytes have moved, the call answers 0 (the
// end of the file, or a write that moved nothing) or fails for a reason
// other than an interruption.
template <class Call>
TIoResult Repeat(size_t count, Call call)
{
    // Done keeps what moved before a failure: if 4096 of 10000 bytes are written and the next call
    // fails, the result is 4096 with that error.
    TIoResult r;
    while (r.Done < count) {
        const ssize_t n = call(r.Done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            r.Error = errno;
            break;
        }
        // Stopping at 0 prevents an endless loop at the end of the file; Error stays 0.
        if (n == 0)
            break;
        r.Done += static_cast<size_t>(n);
    }
    return r;
}

} // namespace

int OpenForReading(const std::string& fileName)
{
    int fd;
    do
        fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // The reason is saved before close, which may overwrite errno. If fstat failed, st is
        // still zeroed and the errno branch is taken.
        const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int CreateForWriting(const std::string& fileName, bool alsoRead)
{
    const int access = alsoRead ? O_RDWR : O_WRONLY;
    int fd;
    do
        fd = ::open(fileName.c_str(), access | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int CreateNewForWriting(const std::string& fileName)
{
    int fd;
    // O_EXCL makes the existence check and the creation one step.
    do
        fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

TIoResult ReadAll(int fd, void* buffer, size_t count)
{
    auto* out = static_cast<unsigned char*>(buffer);
    return Repeat(count, [&](size_t done) { return ::read(fd, out + done, count - done); });
}

TIoResult PReadAll(int fd, void* buffer, size_t count, int64_t offset)
{
    auto* out = static_cast<unsigned char*>(buffer);
    return Repeat(count, [&](size_t done) {
        // The offset advances with the buffer, so a continued read neither repeats nor skips
        // bytes.
        return ::pread(fd, out + done, count - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    });
}

TIoResult WriteAll(int fd, const void* buffer, size_t count)
{
    const auto* in = static_cast<const unsigned char*>(buffer);
    return Repeat(count, [&](size_t done) { return ::write(fd, in + done, count - done); });
}

TIoResult PWriteAll(int fd, const void* buffer, size_t count, int64_t offset)
{
    const auto* in = static_cast<const unsigned char*>(buffer);
    return Repeat(count, [&](size_t done) {
        return ::pwrite(fd, in + done, count - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    });
}

} // namespace nax
