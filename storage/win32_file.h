#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "framework/handles.h"
#include "storage/survey_file.h"

namespace pollvane {

// An open file and its full path, for the messages that name it.
struct ExclusiveFile {
    framework::AutoCloseHandle handle;
    std::string path;
};

// Survey files on disk, opened for exclusive use: no other program can open the file while we
// hold it. Each Open returns nullptr when the file cannot be opened, the path too long included.
class Win32InputFile : public InputFile {
public:
    static std::unique_ptr<Win32InputFile> Open(const std::string& path);

    const std::string& Path() const override { return file_.path; }
    std::optional<std::size_t> Read(char* buffer, std::size_t size) override;
    std::uint64_t RemainingHint() const override;

private:
    explicit Win32InputFile(ExclusiveFile file) : file_(std::move(file)) {}
    ExclusiveFile file_;
};

class Win32OutputFile : public OutputFile {
public:
    // Creates the file, or empties it when it exists.
    static std::unique_ptr<Win32OutputFile> Create(const std::string& path);

    const std::string& Path() const override { return file_.path; }
    bool Write(const char* data, std::size_t size) override;
    bool Flush() override;
    // Closes the file; throws FileError(DiskFull) when the system could not store it.
    void Close();

private:
    explicit Win32OutputFile(ExclusiveFile file) : file_(std::move(file)) {}
    ExclusiveFile file_;
};

// Makes `path` hold exactly `bytes`: they go to a new file in the same folder, which then takes
// the place of `path`, so that a failure leaves no half-written file and an older one intact. A
// device (nothing that could be replaced) gets the bytes directly. Returns false when the file
// cannot be opened: no such folder, no right to write there, a path (or its temporary twin) too
// long, the file in use by another program. Throws FileError(DiskFull) naming `path` when the
// bytes cannot be stored.
bool ReplaceFileContents(const std::string& path, std::string_view bytes);

// Writes all `size` bytes to `handle`, in as many WriteFile calls as it takes (a console or a
// pipe may take less than asked); false when a call fails or writes nothing.
bool WriteAll(HANDLE handle, const char* data, std::size_t size);

// The absolute form of `path`, or "" when it has none or it is MAX_PATH characters or longer.
std::string FullPathOf(const std::string& path);

}  // namespace pollvane
