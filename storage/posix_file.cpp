#include "storage/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pollvane {

AutoCloseFd& AutoCloseFd::operator=(AutoCloseFd&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

AutoCloseFd::~AutoCloseFd() { Close(); }

int AutoCloseFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool AutoCloseFd::Close() {
    if (fd_ < 0) return true;
    // Linux releases the descriptor even when close fails, EINTR included: never retry.
    return ::close(Release()) == 0;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const auto n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteRawFile(const std::string& path, const std::string& bytes) {
    AutoCloseFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    return fd.get() >= 0 && WriteAll(fd.get(), bytes.data(), bytes.size()) && fd.Close();
}

FdOutputFile::FdOutputFile(std::string path)
    : path_(std::move(path)), fd_(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
    if (fd_.get() < 0) error_ = errno;
}

bool FdOutputFile::Write(const char* data, std::size_t size) {
    if (WriteAll(fd_.get(), data, size)) return true;
    error_ = errno;
    return false;
}

void FdOutputFile::Close() {
    if (fd_.Close()) return;
    error_ = errno;
    throw FileError(FileError::Kind::DiskFull, path_);
}

FdInputFile::FdInputFile(std::string path) : path_(std::move(path)), fd_(::open(path_.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_.get() < 0) error_ = errno;
}

std::uint64_t FdInputFile::RemainingHint() const {
    // The reader asks only when a line runs past its first read: a survey file of ordinary
    // length never pays for the system call.
    if (!size_) {
        struct stat status {};
        const bool regular = ::fstat(fd_.get(), &status) == 0 && S_ISREG(status.st_mode);
        size_ = regular ? static_cast<std::uint64_t>(status.st_size) : 0;
    }
    return *size_ > position_ ? *size_ - position_ : 0;
}

std::uint64_t FdInputFile::SkipHole() {
    // A pipe or a device cannot seek, and a file system that keeps no holes calls all data.
    const off_t at = ::lseek(fd_.get(), 0, SEEK_CUR);
    if (at < 0) return 0;
    off_t data = ::lseek(fd_.get(), at, SEEK_DATA);
    // No data after `at`: a hole up to the end of the file, or the end itself.
    if (data < 0 && errno == ENXIO) data = ::lseek(fd_.get(), 0, SEEK_END);
    if (data <= at) {
        ::lseek(fd_.get(), at, SEEK_SET);
        return 0;
    }
    const auto skipped = static_cast<std::uint64_t>(data - at);
    position_ += skipped;
    return skipped;
}

std::optional<std::size_t> FdInputFile::Read(char* buffer, std::size_t size) {
    for (;;) {
        const auto n = ::read(fd_.get(), buffer, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error_ = errno;
            return std::nullopt;
        }
        position_ += static_cast<std::uint64_t>(n);
        return static_cast<std::size_t>(n);
    }
}

}  // namespace pollvane
