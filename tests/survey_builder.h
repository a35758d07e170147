#pragma once

// A survey in one expression, for the tables of the tests.

#include <array>
#include <cstdint>
#include <string>

#include "core/survey_record.h"

namespace pollvane::testing {

inline SurveyRecord MakeSurvey(std::string question, std::array<std::string, 5> answers,
                               std::array<std::int32_t, 5> percents, std::int32_t x = 600, std::int32_t y = 200) {
    SurveyRecord survey;
    survey.question = std::move(question);
    survey.answers = std::move(answers);
    survey.percents = percents;
    survey.sizeX = x;
    survey.sizeY = y;
    return survey;
}

}  // namespace pollvane::testing
