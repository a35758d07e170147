#pragma once

// Survey file streams over POSIX descriptors, so the writer and reader are measured against the
// very system calls a raw copy makes. No buffering here: each Write and Read is one system call
// (or a few, when the kernel takes less than asked).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "storage/survey_file.h"

namespace pollvane::bench {

// Owns a descriptor; closes it once.
class AutoCloseFd {
public:
    explicit AutoCloseFd(int fd) : fd_(fd) {}
    AutoCloseFd(const AutoCloseFd&) = delete;
    AutoCloseFd& operator=(const AutoCloseFd&) = delete;
    ~AutoCloseFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Writes `size` bytes, retrying short writes; false when the kernel refuses.
inline bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const auto n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Creates or empties `path` and writes `bytes` with plain write(2) calls, as the floors do.
inline bool WriteRawFile(const std::string& path, const std::string& bytes) {
    const AutoCloseFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    return fd.get() >= 0 && WriteAll(fd.get(), bytes.data(), bytes.size());
}

class FdOutputFile : public OutputFile {
public:
    explicit FdOutputFile(std::string path)
        : path_(std::move(path)), fd_(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {}

    bool IsOpen() const { return fd_.get() >= 0; }
    const std::string& Path() const override { return path_; }
    bool Write(const char* data, std::size_t size) override { return WriteAll(fd_.get(), data, size); }
    // The page cache is the destination being measured; write(2) has already put every byte there.
    bool Flush() override { return true; }

private:
    std::string path_;
    AutoCloseFd fd_;
};

class FdInputFile : public InputFile {
public:
    explicit FdInputFile(std::string path)
        : path_(std::move(path)), fd_(::open(path_.c_str(), O_RDONLY)) {
        struct stat status {};
        if (fd_.get() >= 0 && ::fstat(fd_.get(), &status) == 0)
            size_ = static_cast<std::uint64_t>(status.st_size);
    }

    bool IsOpen() const { return fd_.get() >= 0; }
    const std::string& Path() const override { return path_; }
    std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
        for (;;) {
            const auto n = ::read(fd_.get(), buffer, size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            position_ += static_cast<std::uint64_t>(n);
            return static_cast<std::size_t>(n);
        }
    }
    std::uint64_t RemainingHint() const override { return size_ > position_ ? size_ - position_ : 0; }

private:
    std::string path_;
    AutoCloseFd fd_;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
};

}  // namespace pollvane::bench
