// A stream over one open file, the base of the track streams. Mode 0 opens
// an existing file for reading; mode 0xFFFF creates the file, replacing any
// file of that name. Reads are buffered, so the per-frame reads of a run
// cost no system call each.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nax {

constexpr uint16_t fmOpenRead = 0;
constexpr uint16_t fmCreate = 0xFFFF;

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// The general stream: what a frame reads from and writes to.
class TStream {
public:
    virtual ~TStream() = default;
    // Reads up to count bytes; returns the number delivered (0 at the end).
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    // Writes up to count bytes; returns the number written (short when the
    // file system is full).
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
};

class TFileStream : public TStream {
public:
    // Opens (mode 0) or creates (mode 0xFFFF) the file. Raises EFOpenError or
    // EFCreateError; any other mode raises EStreamError "Invalid Stream Mode".
    TFileStream(const std::string& fileName, uint16_t mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // An OS read failure raises EStreamError; a short read is no failure.
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    // Why the last write came up short: the system's error number (ENOSPC
    // on a full disk), 0 when no write failed or the system told no reason.
    int WriteErrorNumber() const { return WriteErrno; }
    // Returns the new position; raises EStreamError on failure.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin);
    int64_t Size();
    int64_t Position();
    const std::string& FileName() const { return Name; }
    bool HasFile() const { return Fd >= 0; }

    // Creates a new file for writing only when no entry of that name exists,
    // not even a link (the check and the creation are one step, so two
    // writers never both get one name). Nothing when the name is taken;
    // other failures raise EFCreateError.
    static std::unique_ptr<TFileStream> CreateNew(const std::string& fileName);

protected:
    // For derived streams that open no file of their own.
    TFileStream() = default;
    // Opens the stream's own file later (derived constructors).
    void OpenOwnFile(const std::string& fileName, uint16_t mode);
    // As CreateNew, for the stream's own file: false when the name is taken.
    bool CreateNewOwnFile(const std::string& fileName);
    void CloseOwnFile();

private:
    void DropReadBuffer();

    int Fd = -1;
    int WriteErrno = 0;
    std::string Name;
    std::vector<unsigned char> ReadBuffer; // read-ahead, allocated on open
    size_t BufferPos = 0;
    size_t BufferEnd = 0;
};

} // namespace nax
