// The system's file calls as the streams use them: each call is repeated
// when a signal interrupts it, and reads and writes go on until all bytes
// have moved, the file ends or the system refuses. Failures keep the
// system's error number, so a caller can tell the user the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nax {

// What a read or write moved, and the system's error number when it
// stopped on a failure (0 when it stopped at the end of the file or moved
// everything).
struct TIoResult {
    size_t Done = 0;
    int Error = 0;
};

// Opens an existing file for reading only. A directory is refused with
// EISDIR. Answers the descriptor, or -1 with errno telling why.
int OpenForReading(const std::string& fileName);
// Creates the file, replacing any file of that name (write only, or read
// and write). Answers the descriptor, or -1 with errno telling why.
int CreateForWriting(const std::string& fileName, bool alsoRead);
// Creates a file for reading and writing only when no file of that name
// exists (EEXIST otherwise). Answers the descriptor, or -1 with errno.
int CreateNewForWriting(const std::string& fileName);

// Reads up to count bytes; fewer only at the end of the file or on a failure.
TIoResult ReadAll(int fd, void* buffer, size_t count);
// The same at the given file offset, leaving the file offset alone.
TIoResult PReadAll(int fd, void* buffer, size_t count, int64_t offset);
// Writes count bytes; fewer only when the system refuses them (disk full,
// file size limit, I/O error).
TIoResult WriteAll(int fd, const void* buffer, size_t count);
// The same at the given file offset, leaving the file offset alone.
TIoResult PWriteAll(int fd, const void* buffer, size_t count, int64_t offset);

} // namespace nax
