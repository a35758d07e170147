#include <windows.h>
#include <shellapi.h>
// <windows.h> names its own ReplaceFileA so; system.h's ReplaceFile is ours.
#undef ReplaceFile

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

#include "chart/encoding.h"
#include "cli/system.h"
#include "cli/terminal_text.h"
#include "storage/file_error.h"
#include "storage/win32_file.h"

namespace pollvane::cli {
namespace {

// The reason for an error code, in the words the Linux build gives for the same failure where
// there is one, so that messages read alike on both; otherwise the system's own words.
std::string Reason(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return "No such file or directory";
        case ERROR_ACCESS_DENIED: return "Permission denied";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return "Device or resource busy";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return "No space left on device";
        case ERROR_FILENAME_EXCED_RANGE: return "File name too long";
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return "Broken pipe";
        default: break;
    }
    char text[512] = "";
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                    MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ')) --length;
    if (length == 0) return "error " + std::to_string(error);
    return std::string(text, length);
}

// Why `path` could not be opened, just after the attempt. Windows refuses a folder as access
// denied, and a path too long before it tries.
std::string OpenFailure(const std::string& path) {
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return "Is a directory";
    if (FullPathOf(path).empty()) return Reason(ERROR_FILENAME_EXCED_RANGE);
    return Reason(error);
}

HANDLE StandardHandle(Stream stream) {
    switch (stream) {
        case Stream::In: return ::GetStdHandle(STD_INPUT_HANDLE);
        case Stream::Out: return ::GetStdHandle(STD_OUTPUT_HANDLE);
        case Stream::Err: break;
    }
    return ::GetStdHandle(STD_ERROR_HANDLE);
}

// The identity of the open file `handle` when it is a file on a disk (not a folder).
std::optional<FileIdentity> IdentityOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle == INVALID_HANDLE_VALUE || !handle || ::GetFileType(handle) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return FileIdentity{information.dwVolumeSerialNumber,
                        std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
}

// The code page that console text is written in: the console's, or UTF-8 where the process has
// no console at all (as on Linux, where no locale at all counts as UTF-8).
UINT ConsoleCodePage() {
    const UINT codePage = ::GetConsoleOutputCP();
    return codePage ? codePage : CP_UTF8;
}

std::wstring Wide(UINT codePage, std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
    return wide;
}

// `wide` in `codePage`; nothing when a character has no form there and `exact` is asked for,
// otherwise the code page's nearest or "?".
std::optional<std::string> Narrow(UINT codePage, const std::wstring& wide, bool exact) {
    if (wide.empty()) return std::string();
    const int size = static_cast<int>(wide.size());
    // UTF-8 and UTF-7 take no default character and cannot lose one.
    const bool lossless = codePage == CP_UTF8 || codePage == CP_UTF7;
    BOOL lost = FALSE;
    const DWORD flags = exact && !lossless ? WC_NO_BEST_FIT_CHARS : 0;
    const int length = ::WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr,
                                             lossless ? nullptr : &lost);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(codePage, flags, wide.data(), size, narrow.data(), length, nullptr, lossless ? nullptr : &lost);
    if (exact && lost) return std::nullopt;
    return narrow;
}

// Standard input and output as survey files, for "-". Not opened anew: a redirection made by
// the shell stays as it was made.
class StandardInputFile : public InputFile {
public:
    const std::string& Path() const override { return path_; }
    std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
        DWORD got = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, chunk, &got, nullptr)) return got;
        // A pipe whose writer has gone is the end of the data, not an error.
        if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
        error_ = ::GetLastError();
        return std::nullopt;
    }
    std::uint64_t RemainingHint() const override { return 0; }
    DWORD Error() const { return error_; }

private:
    std::string path_{kStandardStream};
    DWORD error_ = 0;
};

class StandardOutputFile : public OutputFile {
public:
    const std::string& Path() const override { return path_; }
    bool Write(const char* data, std::size_t size) override {
        if (WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), data, size)) return true;
        error_ = ::GetLastError();
        return false;
    }
    bool Flush() override { return true; }
    DWORD Error() const { return error_; }

private:
    std::string path_{kStandardStream};
    DWORD error_ = 0;
};

// Text goes out as it is, as on Linux: the C runtime's text mode would end each line of help and
// messages with CR LF, and change a PNG written to standard output. Set before main runs.
const bool kBinaryStandardStreams = [] {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return true;
}();

}  // namespace

bool IsTerminal(Stream stream) {
    DWORD mode = 0;
    return ::GetConsoleMode(StandardHandle(stream), &mode) != FALSE;
}

bool ConsoleIsUtf8() { return ConsoleCodePage() == CP_UTF8; }

std::size_t TerminalWidth(Stream stream) {
    CONSOLE_SCREEN_BUFFER_INFO information{};
    if (!::GetConsoleScreenBufferInfo(StandardHandle(stream), &information)) return 0;
    return static_cast<std::size_t>(information.srWindow.Right - information.srWindow.Left + 1);
}

std::string ShownName(Stream stream, std::string_view name) {
    if (!IsTerminal(stream)) return std::string(name);
    // Names come from the command line as UTF-8, whatever the console's code page.
    const auto shown = WithoutControls(name, true);
    if (ConsoleIsUtf8()) return shown;
    return *Narrow(ConsoleCodePage(), Wide(CP_UTF8, shown), false);
}

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
    const auto full = FullPathOf(path);
    if (full.empty()) return std::nullopt;
    // Asks for no access and shares everything: it disturbs no other program, and no other
    // program's use of the file stops it.
    const framework::AutoCloseHandle file(::CreateFileA(full.c_str(), 0,
                                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.valid() ? IdentityOfHandle(file.get()) : std::nullopt;
}

std::optional<FileIdentity> IdentifyStream(Stream stream) { return IdentityOfHandle(StandardHandle(stream)); }

std::string ToConsoleText(std::string_view cp1252) {
    std::string utf8;
    chart::AppendUtf8FromCp1252(utf8, cp1252);
    const UINT codePage = ConsoleCodePage();
    if (codePage == CP_UTF8) return utf8;
    // What the console's code page lacks is shown as near as it can be, "?" at worst.
    return *Narrow(codePage, Wide(CP_UTF8, utf8), false);
}

std::vector<std::string> CommandArguments(int, char**) {
    // main's argv has the arguments in the ANSI code page, where a character it lacks is already
    // lost; the command line has them all. Passed on as UTF-8.
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> wide(::CommandLineToArgvW(::GetCommandLineW(), &count),
                                                                &::LocalFree);
    std::vector<std::string> arguments;
    for (int i = 1; wide && i < count; ++i) arguments.push_back(*Narrow(CP_UTF8, wide.get()[i], false));
    return arguments;
}

std::optional<std::string> FromConsoleText(std::string_view text) { return Narrow(1252, Wide(CP_UTF8, text), true); }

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
    if (path == kStandardStream) {
        StandardInputFile file;
        return UseReporting(path, file, use);
    }
    const auto file = Win32InputFile::Open(path);
    if (!file) throw SystemFailure(path, OpenFailure(path));
    try {
        use(*file);
    } catch (const FileError&) {
        throw SystemFailure(path, "Input/output error");  // a read failed
    }
}

void UseOutputFile(const std::string& path, const std::function<void(OutputFile&)>& use) {
    if (path == kStandardStream) {
        StandardOutputFile file;
        return UseReporting(path, file, use);
    }
    const auto file = Win32OutputFile::Create(path);
    if (!file) throw SystemFailure(path, OpenFailure(path));
    try {
        use(*file);
        file->Close();
    } catch (const FileError&) {
        throw SystemFailure(path, Reason(ERROR_DISK_FULL));
    }
}

void ReplaceFile(const std::string& path, std::string_view bytes) {
    try {
        if (!ReplaceFileContents(path, bytes)) throw SystemFailure(path, OpenFailure(path));
    } catch (const FileError&) {
        throw SystemFailure(path, Reason(ERROR_DISK_FULL));
    }
}

void WriteStandardOutput(std::string_view bytes) {
    if (!WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), bytes.size()))
        throw SystemFailure("standard output", Reason(::GetLastError()));
}

void WriteStandardError(std::string_view text) {
    WriteAll(::GetStdHandle(STD_ERROR_HANDLE), text.data(), text.size());
}

signing::SigningKeys ReadSigningKeys(const std::string& path) {
    // Windows guards the file by its access list, which the owner sets; here only its size and
    // its lines are checked.
    std::string text;
    UseInputFile(path, [&text](InputFile& file) {
        char block[4096];
        while (const auto got = file.Read(block, sizeof block)) {
            if (*got == 0) return;
            text.append(block, *got);
            if (text.size() > signing::kMaxKeyFileBytes)
                throw signing::KeyFileError(file.Path() + ": larger than " +
                                            std::to_string(signing::kMaxKeyFileBytes / 1024) +
                                            " KiB; a key file is a few lines ACCOUNT SECRET");
        }
        throw FileError(FileError::Kind::Generic, file.Path());
    });
    return signing::ParseSigningKeys(text, path);
}

}  // namespace pollvane::cli
