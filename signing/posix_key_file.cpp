/*
 * Opens the key file without blocking and closes it on every exit, throws included, through
 * AutoCloseDescriptor. It checks type, permissions and size with fstat on the open descriptor,
 * then reads it whole and hands the text to ParseSigningKeys.
 */
#include "signing/key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pollvane::signing {
namespace {

// Owns one descriptor: a negative one, from a failed open, is never closed, and copying is deleted
// so close runs once.
class AutoCloseDescriptor {
public:
    explicit AutoCloseDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~AutoCloseDescriptor() {
        if (descriptor_ >= 0) close(descriptor_);
    }
    AutoCloseDescriptor(const AutoCloseDescriptor&) = delete;
    AutoCloseDescriptor& operator=(const AutoCloseDescriptor&) = delete;
    int Get() const { return descriptor_; }

private:
    int descriptor_;
};

}  // namespace

SigningKeys ReadSigningKeyFile(const std::string& path) {
    // Not blocking: a FIFO in the key file's place must not stop the server's start or reload.
    const AutoCloseDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.Get() < 0) throw KeyFileError(path + ": " + std::strerror(errno));
    struct stat status {};
    if (fstat(file.Get(), &status) != 0) throw KeyFileError(path + ": " + std::strerror(errno));
    if (!S_ISREG(status.st_mode)) throw KeyFileError(path + ": not a regular file");
    if (status.st_mode & (S_IRGRP | S_IROTH))
        throw KeyFileError(path + ": group or others may read it; it holds secrets (chmod 600 it)");
    const std::string tooLarge = path + ": larger than " + std::to_string(kMaxKeyFileBytes / 1024) +
                                 " KiB; a key file is a few lines ACCOUNT SECRET";
    if (static_cast<unsigned long long>(status.st_size) > kMaxKeyFileBytes) throw KeyFileError(tooLarge);

    // One byte more than the limit: a file that grew past 65536 bytes since fstat fills all 65537
    // bytes, so the later size check still refuses it.
    std::string text(kMaxKeyFileBytes + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t read = ::read(file.Get(), text.data() + got, text.size() - got);
        // An interrupted read retries from the same offset.
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) throw KeyFileError(path + ": " + std::strerror(errno));
        if (read == 0) break;
        got += static_cast<std::size_t>(read);
    }
    // The file may have grown since fstat.
    if (got > kMaxKeyFileBytes) throw KeyFileError(tooLarge);
    // Drops the zero bytes the buffer started with beyond what was read.
    text.resize(got);
    return ParseSigningKeys(text, path);
}

}  // namespace pollvane::signing
