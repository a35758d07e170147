#include "storage/win32_file.h"

#include <algorithm>
#include <limits>

namespace pollvane {
namespace {

framework::AutoCloseHandle OpenExclusive(const std::string& path, DWORD access, DWORD disposition) {
    return framework::AutoCloseHandle(::CreateFileA(path.c_str(), access, 0 /* no sharing */, nullptr,
                                                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Win32 reads and writes at most 4 GiB - 1 at a time.
constexpr std::size_t kMaxTransfer = std::numeric_limits<DWORD>::max() & ~std::size_t{0xFFFF};

}  // namespace

std::string FullPathOf(const std::string& path) {
    char full[MAX_PATH];
    const DWORD length = ::GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    // Windows itself refuses paths from MAX_PATH characters on; Wine would take one more.
    if (length == 0 || length >= MAX_PATH) return {};
    return std::string(full, length);
}

std::unique_ptr<Win32InputFile> Win32InputFile::Open(const std::string& path) {
    auto full = FullPathOf(path);
    if (full.empty()) return nullptr;
    auto handle = OpenExclusive(full, GENERIC_READ, OPEN_EXISTING);
    if (!handle.valid()) return nullptr;
    return std::unique_ptr<Win32InputFile>(new Win32InputFile(std::move(handle), std::move(full)));
}

std::optional<std::size_t> Win32InputFile::Read(char* buffer, std::size_t size) {
    DWORD got = 0;
    if (!::ReadFile(handle_.get(), buffer, static_cast<DWORD>(std::min(size, kMaxTransfer)), &got, nullptr))
        return std::nullopt;
    return got;
}

std::uint64_t Win32InputFile::RemainingHint() const {
    LARGE_INTEGER size, position, zero{};
    if (!::GetFileSizeEx(handle_.get(), &size) ||
        !::SetFilePointerEx(handle_.get(), zero, &position, FILE_CURRENT) || size.QuadPart < position.QuadPart)
        return 0;
    return static_cast<std::uint64_t>(size.QuadPart - position.QuadPart);
}

std::unique_ptr<Win32OutputFile> Win32OutputFile::Create(const std::string& path) {
    auto full = FullPathOf(path);
    if (full.empty()) return nullptr;
    auto handle = OpenExclusive(full, GENERIC_WRITE, CREATE_ALWAYS);
    if (!handle.valid()) return nullptr;
    return std::unique_ptr<Win32OutputFile>(new Win32OutputFile(std::move(handle), std::move(full)));
}

bool Win32OutputFile::Write(const char* data, std::size_t size) {
    while (size > 0) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min(size, kMaxTransfer));
        if (!::WriteFile(handle_.get(), data, chunk, &written, nullptr) || written != chunk) return false;
        data += chunk;
        size -= chunk;
    }
    return true;
}

bool Win32OutputFile::Flush() { return ::FlushFileBuffers(handle_.get()) != FALSE; }

void Win32OutputFile::Close() {
    if (!handle_.Close()) throw FileError(FileError::Kind::DiskFull, path_);
}

}  // namespace pollvane
