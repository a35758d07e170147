#pragma once

// Survey file streams over POSIX descriptors, for the command line and the benchmarks. No
// buffering here: each Write and Read is one system call (or a few, when the kernel takes less
// than asked), so the benchmarks measure the writer and reader against the very calls a raw copy
// makes, and a failure is seen at the call that caused it.

#include <cstdint>
#include <string>

#include "storage/survey_file.h"

namespace pollvane {

// Owns a descriptor; closes it once.
class AutoCloseFd {
public:
    explicit AutoCloseFd(int fd = -1) : fd_(fd) {}
    AutoCloseFd(AutoCloseFd&& other) noexcept : fd_(other.Release()) {}
    AutoCloseFd& operator=(AutoCloseFd&& other) noexcept;
    AutoCloseFd(const AutoCloseFd&) = delete;
    AutoCloseFd& operator=(const AutoCloseFd&) = delete;
    ~AutoCloseFd();

    int get() const { return fd_; }
    int Release();
    // Closes now; false (with errno set) when close(2) reports that the data was not stored.
    bool Close();

private:
    int fd_;
};

// Writes `size` bytes, retrying short and interrupted writes; false (errno set) when the kernel
// refuses.
bool WriteAll(int fd, const char* data, std::size_t size);

// Creates or empties `path` and writes `bytes` with plain write(2) calls.
bool WriteRawFile(const std::string& path, const std::string& bytes);

// Creates `path` or empties it when it exists (following a symbolic link, as any program's save
// does). Check IsOpen; Error tells why the open or the last call failed.
class FdOutputFile : public OutputFile {
public:
    explicit FdOutputFile(std::string path);

    bool IsOpen() const { return fd_.get() >= 0; }
    int Error() const { return error_; }
    const std::string& Path() const override { return path_; }
    bool Write(const char* data, std::size_t size) override;
    // write(2) has already handed every byte to the kernel; what it finds later shows at Close.
    bool Flush() override { return true; }
    // Closes the file; throws FileError(DiskFull) when the system could not store it.
    void Close();

private:
    std::string path_;
    AutoCloseFd fd_;
    int error_ = 0;
};

class FdInputFile : public InputFile {
public:
    explicit FdInputFile(std::string path);

    bool IsOpen() const { return fd_.get() >= 0; }
    int Error() const { return error_; }
    const std::string& Path() const override { return path_; }
    std::optional<std::size_t> Read(char* buffer, std::size_t size) override;
    std::uint64_t RemainingHint() const override;
    std::uint64_t SkipHole() override;

private:
    std::string path_;
    AutoCloseFd fd_;
    int error_ = 0;
    mutable std::optional<std::uint64_t> size_;  // asked for once, when first needed
    std::uint64_t position_ = 0;
};

}  // namespace pollvane
