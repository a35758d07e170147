#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "storage/survey_file.h"

namespace pollvane::testing {

// An output file in memory that can be told to fail at its n-th write or at the flush.
class MemoryOutput : public OutputFile {
public:
    std::string bytes;
    int failAtWrite = -1;  // 0-based index of the write that fails; -1: none
    bool failFlush = false;
    int writes = 0;
    bool flushed = false;

    const std::string& Path() const override { return path_; }
    bool Write(const char* data, std::size_t size) override {
        if (writes++ == failAtWrite) return false;
        bytes.append(data, size);
        return true;
    }
    bool Flush() override { return flushed = !failFlush; }

private:
    std::string path_ = "C:\\surveys\\out.txt";
};

// An input file in memory, served in small pieces so that lines cross read boundaries, that can
// be told to fail once a given number of bytes has been delivered.
class MemoryInput : public InputFile {
public:
    explicit MemoryInput(std::string data, std::size_t piece = 7) : data_(std::move(data)), piece_(piece) {}

    std::size_t failAfter = std::string::npos;

    const std::string& Path() const override { return path_; }
    std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
        if (at_ >= failAfter) return std::nullopt;
        const auto n = std::min({size, piece_, data_.size() - at_, failAfter - at_});
        std::memcpy(buffer, data_.data() + at_, n);
        at_ += n;
        return n;
    }
    std::uint64_t RemainingHint() const override { return data_.size() - at_; }

private:
    std::string data_;
    std::size_t piece_;
    std::size_t at_ = 0;
    std::string path_ = "C:\\surveys\\in.txt";
};

}  // namespace pollvane::testing
