#pragma once

// Which surveys a chart link carries whole. The link copies texts as they are, with spaces as
// "+", so a text survives unless it holds what the link form reads otherwise: "&" ends the
// parameter, "#" the whole query (a browser keeps the fragment to itself), "+" reads as a space,
// "%XX" as a byte, "|" splits the title and the labels; and bytes above 0x7F that happen to be
// valid UTF-8 read as UTF-8.

#include <string>
#include <string_view>

#include "core/chart_link.h"
#include "core/survey_record.h"

namespace pollvane::testing {

inline bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

inline bool KeepsItsBytes(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&' || c == '#' || c == '+' || c == '|') return false;
        if (c == '%' && i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2])) return false;
    }
    return true;
}

// True when `text` has a byte above 0x7F and is valid UTF-8 as a whole (the link form would then
// read it as UTF-8, not as Windows-1252).
inline bool ReadsAsUtf8(std::string_view text) {
    bool high = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        high = true;
        std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        char32_t u = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            u = (u << 6) | (next & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (u < least[length] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
        i += length;
    }
    return high;
}

inline bool TextsSurviveLink(const SurveyRecord& survey) {
    for (std::size_t slot = 0; slot < survey.answers.size(); ++slot)
        if (IsSlotInUse(survey, slot) && !KeepsItsBytes(survey.answers[slot])) return false;
    if (!KeepsItsBytes(survey.question) || ReadsAsUtf8(survey.question)) return false;
    // The labels are read as one value, "|" and "(p%)" between them.
    const auto link = BuildChartLink(survey);
    return !ReadsAsUtf8(std::string_view(link).substr(link.rfind("&chl=") + 5));
}

}  // namespace pollvane::testing
