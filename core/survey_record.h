#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pollvane {

// One survey and the two texts composed from it. A plain value: nothing here validates, so a
// negative size from a survey file or a total other than 100 is held as it came.
// Slot 1 of the user's view is index 0 of both arrays.
struct SurveyRecord {
    std::string question = "This is a question?";
    std::array<std::string, 5> answers = {
        "Option 1 was selected", "Option 2 was selected", "Option 3 was selected",
        "Option 4 was selected", "Option 5 was selected"};
    std::array<std::int32_t, 5> percents = {5, 15, 25, 40, 15};
    std::string linkString;  // the chart link last composed
    std::int32_t sizeX = 600;
    std::int32_t sizeY = 200;
    std::string websiteString;  // the img element last composed
};

// A slot takes part in the chart when its answer has any text at all, even a lone space.
inline bool IsSlotInUse(const SurveyRecord& survey, std::size_t slot) {
    return !survey.answers[slot].empty();
}

}  // namespace pollvane
