#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/survey_record.h"

namespace pollvane::cli {

// Watches the bytes of a survey file go by, to tell what the reader forgives without a word:
// the number of lines, their ends, and the text of each number line. Lines are what the reader
// makes of the data (split at LF, up to the first Ctrl-Z). Its counts are 64-bit: a stream can
// hold more lines than an int counts.
class SurveyFileScan {
public:
    static constexpr int kSurveyLines = 13;

    void Feed(const char* data, std::size_t size);
    // Whether the data has ended at a Ctrl-Z: the bytes after it are nobody's concern.
    bool Ended() const { return ended_; }

    std::int64_t Lines() const { return linesEnded_ + (partial_ ? 1 : 0); }
    std::int64_t BadLineEnds() const;
    std::int64_t FirstBadLine() const { return firstBadLine_; }
    const std::string& FirstBadEnd() const { return firstBadEnd_; }
    // The text of line `line` (1-based) as the reader takes it, for the number lines only.
    const std::string& NumberLine(int line) const { return numberLines_[static_cast<std::size_t>(line - 1)]; }
    static bool IsNumberLine(std::int64_t line) { return line >= 3 && line <= kSurveyLines && (line % 2 == 1 || line == 12); }

private:
    void EndLine();
    void EndEmptyLines(std::int64_t count);  // at the start of a line

    std::int64_t linesEnded_ = 0;
    bool partial_ = false;  // bytes after the last LF
    bool ended_ = false;
    std::int64_t trailingCrs_ = 0;
    std::int64_t badEnds_ = 0;
    std::int64_t firstBadLine_ = 0;
    std::string firstBadEnd_;
    std::array<std::string, kSurveyLines> numberLines_;
};

struct Finding {
    std::int64_t line = 0;  // 0: the file as a whole
    bool error = false;
    std::string text;  // Windows-1252, as the file has it
};

// What a user should know about a survey file, given its scan and what the reader made of it:
// a line count other than 13, line ends other than CR CR LF, number lines that are no number,
// percentages of the answers in use that do not add up to 100 (warnings), and a picture size
// out of range (an error: no picture can be drawn).
std::vector<Finding> AssessSurveyFile(const SurveyFileScan& scan, const SurveyRecord& survey);

}  // namespace pollvane::cli
