#include "workload.h"

#include <cstdio>
#include <cstdlib>

namespace pollvane::bench {
namespace {

// splitmix64: cheap, and good enough that spaces and ampersands land unpredictably.
struct Random {
    std::uint64_t state;
    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
};

std::string Decimal(std::int32_t value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%i", value);
    return digits;
}

void AppendPlused(std::string& out, const std::string& text) {
    for (const char c : text) out.push_back(c == ' ' ? '+' : c);
}

}  // namespace

std::string SurveyText(std::size_t size, std::uint64_t seed) {
    std::string text(size, '\0');
    Random random{seed};
    std::uint64_t bits = 0;
    int left = 0;
    for (char& c : text) {
        if (left == 0) {
            bits = random.Next();
            left = 4;
        }
        // 16 random bits a byte; 0..65535 split 1/9 space, 1/31 ampersand, the rest letters.
        const auto draw = static_cast<std::uint32_t>(bits & 0xFFFF);
        bits >>= 16;
        --left;
        if (draw < 65536u / 9) c = ' ';
        else if (draw < 65536u / 9 + 65536u / 31) c = '&';
        else c = static_cast<char>('a' + draw % 26);
    }
    return text;
}

SurveyRecord LargeSurvey(std::size_t textBytes) {
    const std::string text = SurveyText(textBytes);
    const std::size_t share = textBytes / 6;
    SurveyRecord survey;
    survey.question = text.substr(0, textBytes - 5 * share);
    for (std::size_t slot = 0; slot < 5; ++slot)
        survey.answers[slot] = text.substr(textBytes - (5 - slot) * share, share);
    return survey;
}

SurveyRecord LongQuestionSurvey(std::size_t questionBytes) {
    SurveyRecord survey;
    survey.question = SurveyText(questionBytes, 2);
    return survey;
}

std::string ExpectedReplace(const std::string& text, char old, const char* replacement) {
    std::string out;
    out.reserve(text.size() * 2);  // growing step by step would first-touch far more memory
    for (const char c : text) {
        if (c == old) out += replacement;
        else out.push_back(c);
    }
    return out;
}

std::string ExpectedLink(const SurveyRecord& survey) {
    std::size_t textBytes = survey.question.size();
    for (const auto& answer : survey.answers) textBytes += answer.size();
    std::string link;
    link.reserve(textBytes + 256);
    link += "http://quickchart.io/chart?chs=" + Decimal(survey.sizeX) + "x" + Decimal(survey.sizeY) +
            "&cht=p3&chtt=";
    AppendPlused(link, survey.question);
    link += "&chd=t:";
    for (std::size_t slot = 0; slot < 5; ++slot) {
        if (survey.answers[slot].empty()) continue;
        if (slot > 0) link += ",";
        link += Decimal(survey.percents[slot]);
    }
    link += "&chl=";
    for (std::size_t slot = 0; slot < 5; ++slot) {
        if (survey.answers[slot].empty()) continue;
        if (slot > 0) link += "|";
        AppendPlused(link, survey.answers[slot] + " (" + Decimal(survey.percents[slot]) + "%)");
    }
    return link;
}

std::string ExpectedWebsiteCode(const std::string& link) {
    std::string code;
    code.reserve(link.size() * 2);
    code += "<img src=\"";
    for (const char c : link) {
        if (c == '&') code += "&amp;";
        else if (c == '"') code += "&quot;";
        else code.push_back(c);
    }
    code += "\" alt=\"Sample chart\" />";
    return code;
}

std::string ExpectedFileImage(const SurveyRecord& survey) {
    const char* const end = "\r\r\n";
    std::size_t textBytes = survey.question.size();
    for (const auto& answer : survey.answers) textBytes += answer.size();
    std::string image;
    image.reserve(textBytes + 256);
    image.append(survey.question).append(end);
    for (std::size_t slot = 0; slot < 5; ++slot)
        image.append(survey.answers[slot]).append(end).append(Decimal(survey.percents[slot])).append(end);
    image.append(Decimal(survey.sizeX)).append(end).append(Decimal(survey.sizeY)).append(end);
    return image;
}

bool SameSurvey(const SurveyRecord& a, const SurveyRecord& b) {
    return a.question == b.question && a.answers == b.answers && a.percents == b.percents &&
           a.sizeX == b.sizeX && a.sizeY == b.sizeY;
}

void Require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "wrong result: %s\n", what);
    std::exit(2);
}

}  // namespace pollvane::bench
