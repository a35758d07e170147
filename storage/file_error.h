#pragma once

#include <stdexcept>
#include <string>

namespace pollvane {

// A survey file failed while it was read or written. The message is the one the user sees.
class FileError : public std::runtime_error {
public:
    enum class Kind {
        DiskFull,  // any failed write, flush or close of a file open for writing
        Generic,   // a failed read, other than reaching the end of the data
    };

    FileError(Kind kind, std::string path)
        : std::runtime_error(MessageFor(kind, path)), kind_(kind), path_(std::move(path)) {}

    Kind kind() const noexcept { return kind_; }
    const std::string& path() const noexcept { return path_; }

private:
    static std::string MessageFor(Kind kind, const std::string& path) {
        return kind == Kind::DiskFull ? "Disk full while accessing " + path + "."
                                      : "An unknown error occurred while accessing " + path + ".";
    }

    Kind kind_;
    std::string path_;
};

}  // namespace pollvane
