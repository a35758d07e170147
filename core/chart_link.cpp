#include "core/chart_link.h"

#include "core/byte_escape.h"
#include "core/text.h"

namespace pollvane {
namespace {

// Appends `text` with every space as "+", the link's one transformation of what the user typed.
// Block by block, so that each block is still in the cache when its spaces are replaced: the text
// crosses the memory bus once, as in a plain copy.
void AppendWithPluses(std::string& link, const std::string& text) {
    constexpr std::size_t blockSize = 16 * 1024;
    for (std::size_t done = 0; done < text.size(); done += blockSize) {
        const auto start = link.size();
        link.append(text, done, blockSize);
        detail::ReplaceBytes(link.data() + start, link.data() + link.size(), ' ', '+');
    }
}

}  // namespace

std::string BuildChartLink(const SurveyRecord& survey) { return BuildChartLink(survey, ChartServiceBaseUrl); }

std::string BuildChartLink(const SurveyRecord& survey, std::string_view baseUrl) {
    std::size_t textSize = survey.question.size();
    for (const auto& answer : survey.answers) textSize += answer.size();
    constexpr std::size_t fixedSize = 128;  // keys, sizes and five short numbers twice

    std::string link;
    link.reserve(baseUrl.size() + fixedSize + textSize);
    link += baseUrl;
    link += "?chs=";
    AppendInteger(link, survey.sizeX);
    link += 'x';
    AppendInteger(link, survey.sizeY);
    link += "&cht=p3&chtt=";
    AppendWithPluses(link, survey.question);

    link += "&chd=t:";
    for (std::size_t slot = 0; slot < survey.answers.size(); ++slot) {
        if (!IsSlotInUse(survey, slot)) continue;
        if (slot != 0) link += ',';
        AppendInteger(link, survey.percents[slot]);
    }

    link += "&chl=";
    for (std::size_t slot = 0; slot < survey.answers.size(); ++slot) {
        if (!IsSlotInUse(survey, slot)) continue;
        if (slot != 0) link += '|';
        // The label "%s (%i%%)" with its spaces as "+"; the answer is data, never a format.
        AppendWithPluses(link, survey.answers[slot]);
        link += "+(";
        AppendInteger(link, survey.percents[slot]);
        link += "%)";
    }
    return link;
}

}  // namespace pollvane

namespace pollvane {

std::string ShellSafeLink(const std::string& link) {
    constexpr char hex[] = "0123456789ABCDEF";
    std::string safe;
    safe.reserve(link.size());
    for (const char c : link) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '"' || c == '%') {
            safe += '%';
            safe += hex[byte >> 4];
            safe += hex[byte & 0xF];
        } else {
            safe += c;
        }
    }
    return safe;
}

}  // namespace pollvane
