#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "chart/encoding.h"
#include "cli/system.h"
#include "cli/terminal_text.h"
#include "signing/key_file.h"
#include "storage/posix_file.h"

namespace pollvane::cli {
namespace {

std::string Reason(int error) { return std::strerror(error); }

// The character set of the user's locale, or "" for UTF-8. The C locale (no locale set up at
// all, common in containers and scripts) counts as UTF-8, as it does for most current tools:
// its ASCII would turn every accented letter of a survey into "?".
const std::string& ConsoleCharset() {
    static const std::string charset = [] {
        std::setlocale(LC_CTYPE, "");
        const std::string name = nl_langinfo(CODESET);
        return name == "UTF-8" || name == "ANSI_X3.4-1968" ? std::string() : name;
    }();
    return charset;
}

struct CloseIconv {
    void operator()(iconv_t cd) const { iconv_close(cd); }
};
using AutoCloseIconv = std::unique_ptr<std::remove_pointer_t<iconv_t>, CloseIconv>;

// `text` converted by iconv, or nothing when a character cannot be converted.
std::optional<std::string> Convert(const std::string& to, const char* from, std::string_view text) {
    const AutoCloseIconv cd(iconv_open(to.c_str(), from));
    if (cd.get() == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* at = out.data();
    std::size_t outLeft = out.size();
    for (;;) {
        const bool flushing = inLeft == 0;
        const auto n = flushing ? iconv(cd.get(), nullptr, nullptr, &at, &outLeft)
                                : iconv(cd.get(), &in, &inLeft, &at, &outLeft);
        if (n != static_cast<std::size_t>(-1) && flushing) break;
        if (n != static_cast<std::size_t>(-1)) continue;
        if (errno != E2BIG) return std::nullopt;
        const auto used = static_cast<std::size_t>(at - out.data());
        out.resize(out.size() * 2);
        at = out.data() + used;
        outLeft = out.size() - used;
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
    return out;
}

// An open descriptor of the process as a survey file: standard output for "new -o -", or the
// one that /dev/stdout and its like name. It is not opened anew: that would empty a file the
// shell opened for appending, or write over what the shell wrote before.
class DescriptorOutputFile : public OutputFile {
public:
    DescriptorOutputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    const std::string& Path() const override { return path_; }
    bool Write(const char* data, std::size_t size) override {
        if (WriteAll(fd_, data, size)) return true;
        error_ = errno;
        return false;
    }
    bool Flush() override { return true; }
    int Error() const { return error_; }

private:
    int fd_;
    std::string path_;
    int error_ = 0;
};

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `folder` (a real path) lists this process's descriptors: /proc/PID/fd, or
// /proc/PID/task/TID/fd, which /proc/self, /proc/thread-self and /dev/fd lead to.
bool IsOwnDescriptorFolder(std::string_view folder) {
    const std::string process = "/proc/" + std::to_string(::getpid()) + "/";
    if (folder.substr(0, process.size()) != process) return false;
    folder.remove_prefix(process.size());
    if (folder == "fd") return true;
    constexpr std::string_view task = "task/", fd = "/fd";
    if (folder.substr(0, task.size()) != task || folder.size() < task.size() + fd.size() ||
        folder.substr(folder.size() - fd.size()) != fd)
        return false;
    return AllDigits(folder.substr(task.size(), folder.size() - task.size() - fd.size()));
}

// The open descriptor of this process that `path` names, directly or through links
// (/dev/stdout, /dev/fd/1, /proc/self/fd/1, a link to one of them), if any. Such a name opened
// anew would be a new start in the file, not the stream the descriptor is.
std::optional<int> OwnDescriptorNamed(const std::string& path) {
    std::string at = path;
    for (int link = 0; link < 40; ++link) {  // as many as the kernel follows
        const auto slash = at.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : at.substr(0, slash);
        const std::string name = slash == std::string::npos ? at : at.substr(slash + 1);
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
        if (!real) return std::nullopt;
        if (IsOwnDescriptorFolder(real.get()) && AllDigits(name) && name.size() < 10) {
            const int fd = std::stoi(name);
            return ::fcntl(fd, F_GETFD) != -1 ? std::optional<int>(fd) : std::nullopt;
        }
        struct stat status {};
        if (::lstat(at.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return std::nullopt;
        std::string target(PATH_MAX, '\0');
        const auto length = ::readlink(at.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
        target.resize(static_cast<std::size_t>(length));
        at = target.front() == '/' ? target : std::string(real.get()) + "/" + target;
    }
    return std::nullopt;
}

// A new file beside the target that is removed again unless it was renamed over the target.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) {
        const auto slash = target.rfind('/');
        const auto folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        const auto name = slash == std::string::npos ? target : target.substr(slash + 1);
        // ".NAME.XXXXXX", the name cut so that the whole is no longer than the target's name, or
        // than 14 bytes (the least any file system allows): it fits wherever the target's fits.
        constexpr std::size_t kLeast = 14, kAdded = 8;
        path_ = folder + "." + name.substr(0, std::max(name.size(), kLeast) - kAdded) + ".XXXXXX";
        fd_ = AutoCloseFd(::mkostemp(path_.data(), O_CLOEXEC));
        if (fd_.get() < 0) path_.clear();
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    int fd() const { return fd_.get(); }
    // Stores the bytes for good and puts the file in place of `target`, which is `older` when it
    // exists; false with errno set.
    bool Commit(std::string_view bytes, const std::string& target, const struct stat* older) {
        if (::fchmod(fd_.get(), ModeAfter(older)) != 0 || !WriteAll(fd_.get(), bytes.data(), bytes.size()) ||
            ::fsync(fd_.get()) != 0 || !fd_.Close() || ::rename(path_.c_str(), target.c_str()) != 0)
            return false;
        path_.clear();
        return true;
    }

private:
    // mkostemp makes the file private (0600) and ours. A replacement takes on the older file's
    // owner and group where the process may (root may; an owner may still give it a group of
    // its own) and its mode; a set-id bit only with the owner or group it was set for. A new
    // picture gets the usual permissions.
    mode_t ModeAfter(const struct stat* older) const {
        if (!older) {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            return 0666 & ~mask;
        }
        const bool ownerKept = ::fchown(fd_.get(), older->st_uid, older->st_gid) == 0;
        const bool groupKept = ownerKept || ::fchown(fd_.get(), static_cast<uid_t>(-1), older->st_gid) == 0;
        return older->st_mode & (01777 | (ownerKept ? S_ISUID : 0) | (groupKept ? S_ISGID : 0));
    }

    std::string path_;
    AutoCloseFd fd_;
};

}  // namespace

namespace {

int DescriptorOf(Stream stream) {
    switch (stream) {
        case Stream::In: return STDIN_FILENO;
        case Stream::Out: return STDOUT_FILENO;
        case Stream::Err: break;
    }
    return STDERR_FILENO;
}

std::optional<FileIdentity> IdentityOfStatus(const struct stat& status) {
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

bool IsTerminal(Stream stream) { return ::isatty(DescriptorOf(stream)) == 1; }

bool ConsoleIsUtf8() { return ConsoleCharset().empty(); }

std::size_t TerminalWidth(Stream stream) {
    struct winsize size {};
    return ::ioctl(DescriptorOf(stream), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

std::string ShownName(Stream stream, std::string_view name) {
    if (!IsTerminal(stream)) return std::string(name);
    return WithoutControls(name, ConsoleIsUtf8());
}

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return IdentityOfStatus(status);
}

std::optional<FileIdentity> IdentifyStream(Stream stream) {
    struct stat status {};
    if (::fstat(DescriptorOf(stream), &status) != 0) return std::nullopt;
    return IdentityOfStatus(status);
}

std::string ToConsoleText(std::string_view cp1252) {
    std::string utf8;
    chart::AppendUtf8FromCp1252(utf8, cp1252);
    const auto& charset = ConsoleCharset();
    if (charset.empty()) return utf8;
    // What the console's character set lacks is shown as near as it can be, "?" at worst.
    auto converted = Convert(charset + "//TRANSLIT", "UTF-8", utf8);
    return converted ? *converted : utf8;
}

std::vector<std::string> CommandArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

std::optional<std::string> FromConsoleText(std::string_view text) {
    const auto& charset = ConsoleCharset();
    return Convert("CP1252", charset.empty() ? "UTF-8" : charset.c_str(), text);
}

namespace {

// Runs `use` on `file`, giving a FileError that escapes it the system's reason for the failure.
template <typename File, typename Use>
void UseReporting(const std::string& path, File& file, const Use& use) {
    try {
        use(file);
    } catch (const FileError& error) {
        throw SystemFailure(path, file.Error() ? Reason(file.Error()) : error.what());
    }
}

}  // namespace

void UseInputFile(const std::string& path, const std::function<void(InputFile&)>& use) {
    // /dev/stdin opens whatever standard input is, a pipe included.
    FdInputFile file(path == kStandardStream ? "/dev/stdin" : path);
    if (!file.IsOpen()) throw SystemFailure(path, Reason(file.Error()));
    UseReporting(path, file, use);
}

void UseOutputFile(const std::string& path, const std::function<void(OutputFile&)>& use) {
    if (path == kStandardStream) {
        DescriptorOutputFile file(STDOUT_FILENO, path);
        return UseReporting(path, file, use);
    }
    if (const auto fd = OwnDescriptorNamed(path)) {
        DescriptorOutputFile file(*fd, path);
        return UseReporting(path, file, use);
    }
    FdOutputFile file(path);
    if (!file.IsOpen()) throw SystemFailure(path, Reason(file.Error()));
    UseReporting(path, file, [&use](FdOutputFile& open) {
        use(open);
        open.Close();
    });
}

void ReplaceFile(const std::string& path, std::string_view bytes) {
    if (const auto fd = OwnDescriptorNamed(path)) {
        if (!WriteAll(*fd, bytes.data(), bytes.size())) throw SystemFailure(path, Reason(errno));
        return;
    }
    std::string target = path;
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        // Replace what the link points at and keep the link. A dangling link is replaced itself.
        if (const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free); real)
            target = real.get();
    }
    const bool exists = ::stat(target.c_str(), &status) == 0;
    if (exists) {
        if (S_ISDIR(status.st_mode)) throw SystemFailure(path, Reason(EISDIR));
        // A device or a pipe cannot be replaced (nor should /dev/null be): it gets the bytes.
        if (!S_ISREG(status.st_mode)) {
            AutoCloseFd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
            if (fd.get() < 0 || !WriteAll(fd.get(), bytes.data(), bytes.size()) || !fd.Close())
                throw SystemFailure(path, Reason(errno));
            return;
        }
    }
    TemporaryFile temporary(target);
    if (temporary.fd() < 0 || !temporary.Commit(bytes, target, exists ? &status : nullptr))
        throw SystemFailure(path, Reason(errno));
}

void WriteStandardOutput(std::string_view bytes) {
    if (!WriteAll(STDOUT_FILENO, bytes.data(), bytes.size())) throw SystemFailure("standard output", Reason(errno));
}

void WriteStandardError(std::string_view text) { WriteAll(STDERR_FILENO, text.data(), text.size()); }

signing::SigningKeys ReadSigningKeys(const std::string& path) { return signing::ReadSigningKeyFile(path); }

}  // namespace pollvane::cli
