#include "storage/win32_file.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "storage/file_error.h"

namespace pollvane {
namespace {

// Opens `path` for our use alone: no other program can open it while we hold it.
std::optional<ExclusiveFile> OpenExclusive(const std::string& path, DWORD access, DWORD disposition) {
    auto full = FullPathOf(path);
    if (full.empty()) return std::nullopt;
    framework::AutoCloseHandle handle(::CreateFileA(full.c_str(), access, 0 /* no sharing */, nullptr,
                                                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return std::nullopt;
    return ExclusiveFile{std::move(handle), std::move(full)};
}

// Win32 reads and writes at most 4 GiB - 1 at a time.
constexpr std::size_t kMaxTransfer = std::numeric_limits<DWORD>::max() & ~std::size_t{0xFFFF};

// A file that is deleted when it goes, unless it was kept.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!kept_) ::DeleteFileA(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& Path() const { return path_; }
    void Keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

bool WriteAndClose(ExclusiveFile& file, std::string_view bytes) {
    return WriteAll(file.handle.get(), bytes.data(), bytes.size()) && file.handle.Close();
}

// The path of the file that `file` is, links followed, or "" when it has none we can use.
std::string FinalPathOf(HANDLE file) {
    char path[MAX_PATH + 8];
    const DWORD length = ::GetFinalPathNameByHandleA(file, path, sizeof path, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= sizeof path) return {};
    std::string final(path, length);
    if (final.rfind("\\\\?\\UNC\\", 0) == 0) return FullPathOf("\\\\" + final.substr(8));
    if (final.rfind("\\\\?\\", 0) == 0) return FullPathOf(final.substr(4));
    return FullPathOf(final);
}

}  // namespace

bool ReplaceFileContents(const std::string& path, std::string_view bytes) {
    const std::string named = FullPathOf(path);  // the name messages give
    if (named.empty()) return false;
    std::string full = named;
    // An existing file must be ours to replace: one that another program holds open stays as it is.
    if (auto existing = OpenExclusive(full, GENERIC_WRITE, OPEN_EXISTING)) {
        if (::GetFileType(existing->handle.get()) != FILE_TYPE_DISK) {
            if (!WriteAndClose(*existing, bytes)) throw FileError(FileError::Kind::DiskFull, named);
            return true;
        }
        // A symbolic link stays a link: what it points at is replaced.
        const std::string final = FinalPathOf(existing->handle.get());
        if (final.empty()) return false;
        full = final;
    } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
        return false;
    }

    const std::string folder = full.substr(0, full.find_last_of('\\') + 1);
    char name[MAX_PATH];
    if (folder.size() + 14 > MAX_PATH || !::GetTempFileNameA(folder.c_str(), "pv", 0, name)) return false;
    TemporaryFile temporary(name);  // made, empty, by GetTempFileNameA
    auto file = OpenExclusive(temporary.Path(), GENERIC_WRITE, TRUNCATE_EXISTING);
    if (!file) return false;
    if (!WriteAndClose(*file, bytes)) throw FileError(FileError::Kind::DiskFull, named);
    if (!::MoveFileExA(temporary.Path().c_str(), full.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return false;
    temporary.Keep();
    return true;
}

std::string FullPathOf(const std::string& path) {
    char full[MAX_PATH];
    const DWORD length = ::GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    // Windows itself refuses paths from MAX_PATH characters on; Wine would take one more.
    if (length == 0 || length >= MAX_PATH) return {};
    return std::string(full, length);
}

std::unique_ptr<Win32InputFile> Win32InputFile::Open(const std::string& path) {
    auto file = OpenExclusive(path, GENERIC_READ, OPEN_EXISTING);
    return file ? std::unique_ptr<Win32InputFile>(new Win32InputFile(std::move(*file))) : nullptr;
}

std::optional<std::size_t> Win32InputFile::Read(char* buffer, std::size_t size) {
    DWORD got = 0;
    if (!::ReadFile(file_.handle.get(), buffer, static_cast<DWORD>(std::min(size, kMaxTransfer)), &got, nullptr))
        return std::nullopt;
    return got;
}

std::uint64_t Win32InputFile::RemainingHint() const {
    LARGE_INTEGER size, position, zero{};
    if (!::GetFileSizeEx(file_.handle.get(), &size) ||
        !::SetFilePointerEx(file_.handle.get(), zero, &position, FILE_CURRENT) || size.QuadPart < position.QuadPart)
        return 0;
    return static_cast<std::uint64_t>(size.QuadPart - position.QuadPart);
}

std::unique_ptr<Win32OutputFile> Win32OutputFile::Create(const std::string& path) {
    auto file = OpenExclusive(path, GENERIC_WRITE, CREATE_ALWAYS);
    return file ? std::unique_ptr<Win32OutputFile>(new Win32OutputFile(std::move(*file))) : nullptr;
}

bool Win32OutputFile::Write(const char* data, std::size_t size) { return WriteAll(file_.handle.get(), data, size); }

bool WriteAll(HANDLE handle, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min(size, kMaxTransfer));
        if (!::WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

bool Win32OutputFile::Flush() { return ::FlushFileBuffers(file_.handle.get()) != FALSE; }

void Win32OutputFile::Close() {
    if (!file_.handle.Close()) throw FileError(FileError::Kind::DiskFull, file_.path);
}

}  // namespace pollvane
