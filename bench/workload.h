#pragma once

// The inputs every benchmark and the instruction-count driver share, and the answers they are
// checked against. The answers are composed byte by byte with snprintf, on purpose sharing no code
// with core/ or storage/, so a fast path that breaks cannot agree with them by accident.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/survey_record.h"

namespace pollvane::bench {

// Survey-like text of exactly `size` bytes: lower-case words with a space about every 9 bytes and
// an "&" about every 31, at random places so that no branch predictor learns the pattern. The same
// seed always gives the same text.
std::string SurveyText(std::size_t size, std::uint64_t seed = 1);

// A survey whose question and five answers together hold `textBytes` of SurveyText, split evenly;
// every slot is in use.
SurveyRecord LargeSurvey(std::size_t textBytes);

// The default survey with a question of `questionBytes`: one very long line in its file.
SurveyRecord LongQuestionSurvey(std::size_t questionBytes);

// Known answers.
std::string ExpectedReplace(const std::string& text, char old, const char* replacement);
std::string ExpectedLink(const SurveyRecord& survey);
std::string ExpectedWebsiteCode(const std::string& link);
std::string ExpectedFileImage(const SurveyRecord& survey);  // texts must hold no LF

// Survey fields equal, composed texts ignored.
bool SameSurvey(const SurveyRecord& a, const SurveyRecord& b);

// Dies with a message naming the check; a benchmark whose result is wrong must not report a time.
void Require(bool ok, const char* what);

constexpr std::size_t kMiB = std::size_t{1} << 20;

}  // namespace pollvane::bench
