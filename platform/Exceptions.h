// The exception kinds every part of the converter raises. Each carries the
// message the user is shown; a stream error also the file it is about and
// the system's error number when a system call failed.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "platform/PlatformMessages.h"

namespace nax {

// Root of every failure the program reports to the user.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    std::string Message;
};

// File and stream failures.
class EStreamError : public Exception {
public:
    explicit EStreamError(std::string message, int error = 0, std::string fileName = {})
        : Exception(std::move(message)), Errno(error), FileName(std::move(fileName)) {}
    // The system's error number (errno) of the failed call, 0 when none
    // told the reason. The message does not include it.
    int Errno = 0;
    // The file (or directory) the failure is about, whether or not the
    // message names it; empty when it is about no one file.
    std::string FileName;
};

// A file could not be opened: PlatformMessages::CannotOpenFile.
class EFOpenError : public EStreamError {
public:
    explicit EFOpenError(const std::string& fileName, int error = 0)
        : EStreamError(FormatMessage(PlatformMessages::CannotOpenFile, fileName), error, fileName) {}
};

// A file could not be created: PlatformMessages::CannotCreateFile.
class EFCreateError : public EStreamError {
public:
    explicit EFCreateError(const std::string& fileName, int error = 0)
        : EStreamError(FormatMessage(PlatformMessages::CannotCreateFile, fileName), error, fileName) {}
};

// Failures of the WAVE reader and writer.
class ERiffException : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// Out of memory; also reports a track with too many fragments.
class EOutOfMemory : public Exception {
public:
    using Exception::Exception;
};

// A text that is not a number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

} // namespace nax
