#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "chart/encoding.h"
#include "cli/system.h"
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

// Standard output as a survey file, for "new -o -". It is not opened anew: that would empty a
// file the shell opened for appending.
class StandardOutputFile : public OutputFile {
public:
    const std::string& Path() const override { return path_; }
    bool Write(const char* data, std::size_t size) override {
        if (WriteAll(STDOUT_FILENO, data, size)) return true;
        error_ = errno;
        return false;
    }
    bool Flush() override { return true; }
    int Error() const { return error_; }

private:
    std::string path_{kStandardStream};
    int error_ = 0;
};

// A new file beside the target that is removed again unless it was renamed over the target.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) {
        const auto slash = target.rfind('/');
        const auto folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        const auto name = slash == std::string::npos ? target : target.substr(slash + 1);
        path_ = folder + "." + name + ".XXXXXX";
        fd_ = AutoCloseFd(::mkostemp(path_.data(), O_CLOEXEC));
        if (fd_.get() < 0) path_.clear();
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    int fd() const { return fd_.get(); }
    // Stores the bytes for good and puts the file in place of `target`; false with errno set.
    bool Commit(std::string_view bytes, const std::string& target) {
        // mkostemp makes the file private (0600); a picture gets the usual permissions.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd_.get(), 0666 & ~mask) != 0 || !WriteAll(fd_.get(), bytes.data(), bytes.size()) ||
            ::fsync(fd_.get()) != 0 || !fd_.Close() || ::rename(path_.c_str(), target.c_str()) != 0)
            return false;
        path_.clear();
        return true;
    }

private:
    std::string path_;
    AutoCloseFd fd_;
};

}  // namespace

bool IsTerminal(Stream stream) { return ::isatty(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO) == 1; }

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
        StandardOutputFile file;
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
    std::string target = path;
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        // Replace what the link points at and keep the link. A dangling link is replaced itself.
        if (const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free); real)
            target = real.get();
    }
    if (::stat(target.c_str(), &status) == 0) {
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
    if (temporary.fd() < 0 || !temporary.Commit(bytes, target)) throw SystemFailure(path, Reason(errno));
}

void WriteStandardOutput(std::string_view bytes) {
    if (!WriteAll(STDOUT_FILENO, bytes.data(), bytes.size())) throw SystemFailure("standard output", Reason(errno));
}

void WriteStandardError(std::string_view text) { WriteAll(STDERR_FILENO, text.data(), text.size()); }

}  // namespace pollvane::cli
