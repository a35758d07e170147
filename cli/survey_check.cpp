#include "cli/survey_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "chart/layout.h"
#include "core/text.h"

namespace pollvane::cli {
namespace {

constexpr char kEndOfData = 0x1A;  // Ctrl-Z
constexpr std::size_t kQuotedBytes = 30;
constexpr int kSpelledCrs = 4;

std::string Quoted(const std::string& text) {
    if (text.size() <= kQuotedBytes) return '"' + text + '"';
    return '"' + text.substr(0, kQuotedBytes) + "...\"";
}

std::string NumberField(std::int64_t line) {
    if (line == 12) return "the width";
    if (line == 13) return "the height";
    return "the percentage of answer " + std::to_string((line - 1) / 2);
}

std::string LinesCount(std::int64_t lines) { return std::to_string(lines) + (lines == 1 ? " line" : " lines"); }

// How many LFs [at, end) starts with, a block at a time.
std::size_t LineFeedsAt(const char* at, const char* const end) {
    static const std::string block(4096, '\n');
    const char* const start = at;
    while (static_cast<std::size_t>(end - at) >= block.size() && std::memcmp(at, block.data(), block.size()) == 0)
        at += block.size();
    while (at != end && *at == '\n') ++at;
    return static_cast<std::size_t>(at - start);
}

}  // namespace

void SurveyFileScan::Feed(const char* data, std::size_t size) {
    for (const char* at = data; at != data + size && !ended_; ++at) {
        const char c = *at;
        if (c == kEndOfData) {
            ended_ = true;
            return;
        }
        if (c == '\n' && partial_) {
            EndLine();
            continue;
        }
        if (c == '\n') {
            // Empty lines come in runs (a file of blank lines, a stream of them): counted at once.
            const auto run = LineFeedsAt(at, data + size);
            EndEmptyLines(static_cast<std::int64_t>(run));
            at += run - 1;
            continue;
        }
        partial_ = true;
        // The reader drops every NUL, so one between the CRs of a line end changes nothing.
        if (c == '\r')
            ++trailingCrs_;
        else if (c != '\0')
            trailingCrs_ = 0;
        const auto line = linesEnded_ + 1;
        if (IsNumberLine(line) && c != '\r' && c != '\0') numberLines_[static_cast<std::size_t>(line - 1)] += c;
    }
}

void SurveyFileScan::EndLine() {
    ++linesEnded_;
    if (trailingCrs_ != 2 && badEnds_++ == 0) {
        firstBadLine_ = linesEnded_;
        // A long run of CRs is counted, not spelled out.
        if (trailingCrs_ > kSpelledCrs) {
            firstBadEnd_ = std::to_string(trailingCrs_) + " CRs and LF";
        } else {
            for (std::int64_t i = 0; i < trailingCrs_; ++i) firstBadEnd_ += "CR ";
            firstBadEnd_ += "LF";
        }
    }
    trailingCrs_ = 0;
    partial_ = false;
}

void SurveyFileScan::EndEmptyLines(std::int64_t count) {
    // Each ends in a lone LF: a bad end, as EndLine would find.
    if (badEnds_ == 0) {
        firstBadLine_ = linesEnded_ + 1;
        firstBadEnd_ = "LF";
    }
    linesEnded_ += count;
    badEnds_ += count;
}

std::int64_t SurveyFileScan::BadLineEnds() const { return badEnds_ + (partial_ ? 1 : 0); }

std::vector<Finding> AssessSurveyFile(const SurveyFileScan& scan, const SurveyRecord& survey) {
    std::vector<Finding> findings;
    const auto lines = scan.Lines();
    if (lines < SurveyFileScan::kSurveyLines)
        findings.push_back({0, false, "the file has " + LinesCount(lines) + ", not 13: the missing ones read as empty text or 0"});
    if (lines > SurveyFileScan::kSurveyLines)
        findings.push_back({0, false, "the file has " + LinesCount(lines) + ", not 13: everything after line 13 is ignored"});

    if (const auto bad = scan.BadLineEnds(); bad > 0) {
        // A last line without an end is the only bad end the scan cannot have seen before.
        const bool unended = scan.FirstBadLine() == 0;
        const auto line = unended ? lines : scan.FirstBadLine();
        std::string text = unended ? "the line has no line end" : "the line ends in " + scan.FirstBadEnd();
        text += ", not CR CR LF";
        if (bad > 1) text += " (and " + LinesCount(bad - 1) + " more)";
        findings.push_back({line, false, text});
    }

    for (int line = 1; line <= std::min<std::int64_t>(lines, SurveyFileScan::kSurveyLines); ++line) {
        if (!SurveyFileScan::IsNumberLine(line) || ReadInteger(scan.NumberLine(line)).hasDigits) continue;
        const auto& text = scan.NumberLine(line);
        findings.push_back({line, false,
                            NumberField(line) + (text.empty() ? " is empty" : " " + Quoted(text) + " is no number") +
                                ": it reads as 0"});
    }

    std::int64_t sum = 0;
    std::string slots;
    for (std::size_t slot = 0; slot < survey.answers.size(); ++slot) {
        if (!IsSlotInUse(survey, slot)) continue;
        sum += survey.percents[slot];
        slots += (slots.empty() ? "" : ", ") + std::to_string(slot + 1);
    }
    if (slots.empty())
        findings.push_back({0, false, "no answer is in use: the chart is an empty disc"});
    else if (sum != 100)
        findings.push_back({0, false, "the percentages of the answers in use (" + slots + ") add up to " +
                                          std::to_string(sum) + ", not 100"});

    if (!chart::IsPictureSizeAllowed(survey.sizeX, survey.sizeY)) {
        const bool widthBad = !chart::IsPictureSizeAllowed(survey.sizeX, chart::kMinPictureSide);
        findings.push_back({widthBad ? 12 : 13, true,
                            "the chart size is " + std::to_string(survey.sizeX) + " x " + std::to_string(survey.sizeY) +
                                ". " + std::string(chart::kPictureSizeMessage)});
    }

    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return findings;
}

}  // namespace pollvane::cli
