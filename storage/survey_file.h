#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/survey_record.h"
#include "storage/file_error.h"

namespace pollvane {

// A file opened for writing, as the survey writer sees it. Implementations do no buffering of
// their own that could hide a failure: a false return means the bytes did not reach the file.
class OutputFile {
public:
    virtual ~OutputFile() = default;
    virtual const std::string& Path() const = 0;  // full path, for the error message
    virtual bool Write(const char* data, std::size_t size) = 0;
    virtual bool Flush() = 0;
};

// A file opened for reading. Read returns the number of bytes read, 0 at the end of the file, or
// nothing when the read failed.
class InputFile {
public:
    virtual ~InputFile() = default;
    virtual const std::string& Path() const = 0;
    virtual std::optional<std::size_t> Read(char* buffer, std::size_t size) = 0;
    // How many bytes are left, when cheaply known; 0 when not. Only a hint: a sparse file or one
    // that changes while it is read may claim anything, so nothing is ever sized by it alone.
    virtual std::uint64_t RemainingHint() const { return 0; }
    // Moves past the hole of a sparse file that starts here, if any: bytes the file does not
    // store and that read as zeros. Returns how many were passed; 0 where there is no hole or the
    // file cannot tell.
    virtual std::uint64_t SkipHole() { return 0; }
};

// Writes the thirteen lines of the survey fields (question; five times answer and percentage;
// width; height), each followed by CR CR LF, then flushes. An LF inside a text goes out as CR LF.
// Throws FileError(DiskFull) at the first failing write or flush; nothing more is written.
void WriteSurveyFile(OutputFile& file, const SurveyRecord& survey);

// Reads thirteen lines into the survey fields, storing each the moment it is read, and leaves the
// composed texts alone. Lines may end in LF, CR LF or CR CR LF: every CR (and every NUL) is
// dropped. The data ends at the end of the file or at the first 0x1A byte; missing lines read as
// empty text or 0, and a number line without digits reads as 0. Nothing after line 13 is read.
// Throws FileError(Generic) when a read fails; the fields read before it keep their new values.
void ReadSurveyFile(InputFile& file, SurveyRecord& survey);

}  // namespace pollvane
