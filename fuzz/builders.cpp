// The chart link and website code builders on any record: the link is read back piece by piece
// against the record, and the website code and the link handed to the shell are decoded back
// into the link.

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/chart_link.h"
#include "core/website_code.h"
#include "fuzz/fuzz_support.h"

namespace pollvane::fuzz {
namespace {

std::string Plused(std::string text) {
    for (auto& c : text)
        if (c == ' ') c = '+';
    return text;
}

// Reads a link front to back; each expected piece must stand exactly where the reading is.
class LinkReader {
public:
    explicit LinkReader(std::string_view link) : link_(link) {}

    void Expect(std::string_view piece, const char* property) {
        Check(link_.substr(at_, piece.size()) == piece, property);
        at_ += piece.size();
    }
    std::size_t At() const { return at_; }
    bool AtEnd() const { return at_ == link_.size(); }

private:
    std::string_view link_;
    std::size_t at_ = 0;
};

struct ListCount {
    int entries = 0;
    int separators = 0;
};

void CheckLink(const SurveyRecord& survey, const std::string& link) {
    LinkReader reader(link);
    reader.Expect(ChartServiceBaseUrl, "the link starts with ChartServiceBaseUrl");
    reader.Expect("?chs=", "chs is the first key");
    reader.Expect(PercentI(survey.sizeX) + "x" + PercentI(survey.sizeY), "chs holds width x height");
    reader.Expect("&cht=p3", "cht=p3 is the second key");
    reader.Expect("&chtt=", "chtt is the third key");
    reader.Expect(Plused(survey.question), "chtt holds the question with spaces as +");
    reader.Expect("&chd=t:", "chd is the fourth key");

    const auto dataStart = reader.At();
    ListCount data, labels;
    for (std::size_t slot = 0; slot < survey.answers.size(); ++slot) {
        if (survey.answers[slot].empty()) continue;
        if (slot != 0) {
            reader.Expect(",", "a data separator stands before every slot in use but slot 1");
            ++data.separators;
        }
        reader.Expect(PercentI(survey.percents[slot]), "a data entry is the slot's percentage");
        ++data.entries;
    }
    const auto dataList = std::string_view(link).substr(dataStart, reader.At() - dataStart);
    reader.Expect("&chl=", "chl is the fifth key");

    for (std::size_t slot = 0; slot < survey.answers.size(); ++slot) {
        if (survey.answers[slot].empty()) continue;
        if (slot != 0) {
            reader.Expect("|", "a label separator stands before every slot in use but slot 1");
            ++labels.separators;
        }
        reader.Expect(Plused(survey.answers[slot] + " (" + PercentI(survey.percents[slot]) + "%)"),
                      "a label is the answer and its percentage with spaces as +");
        ++labels.entries;
    }
    Check(reader.AtEnd(), "nothing follows the label list");

    Check(data.entries == labels.entries && data.separators == labels.separators,
          "the data and label lists have equal entries and separators");
    // The data list holds only numbers and commas, so its separators can be counted blindly.
    std::size_t commas = 0;
    for (const char c : dataList) commas += c == ',';
    Check(commas == static_cast<std::size_t>(data.separators), "the data list holds no other commas");
}

// Undoes "&amp;" and "&quot;". Any other "&", or a bare quotation mark that would end the
// attribute, means the code is not well-formed.
std::optional<std::string> DecodeAttribute(std::string_view escaped) {
    std::string decoded;
    for (std::size_t at = 0; at < escaped.size();) {
        const auto rest = escaped.substr(at);
        if (rest.front() == '"') return std::nullopt;
        if (rest.front() != '&') {
            decoded += rest.front();
            ++at;
        } else if (rest.substr(0, 5) == "&amp;") {
            decoded += '&';
            at += 5;
        } else if (rest.substr(0, 6) == "&quot;") {
            decoded += '"';
            at += 6;
        } else {
            return std::nullopt;
        }
    }
    return decoded;
}

void CheckWebsiteCode(const std::string& link) {
    constexpr std::string_view prefix = "<img src=\"";
    constexpr std::string_view suffix = "\" alt=\"Sample chart\" />";
    const auto code = BuildWebsiteCode(link);
    Check(code.size() >= prefix.size() + suffix.size(), "the website code holds prefix and suffix");
    Check(code.compare(0, prefix.size(), prefix) == 0, "the website code starts with the prefix");
    Check(code.compare(code.size() - suffix.size(), suffix.size(), suffix) == 0,
          "the website code ends with the suffix");
    const auto source = std::string_view(code).substr(prefix.size(), code.size() - prefix.size() - suffix.size());
    Check(DecodeAttribute(source) == link, "the website code's source decodes back to the link");
}

// What the shell is handed: one argument, no blank, quote or control byte in it, and nothing that
// reads as an escape but the ones made here, so that decoding gives the link back.
void CheckShellLink(const std::string& link) {
    const auto safe = ShellSafeLink(link);
    std::string decoded;
    for (std::size_t i = 0; i < safe.size(); ++i) {
        const auto byte = static_cast<unsigned char>(safe[i]);
        Check(byte > 0x20 && byte != 0x7F && byte != '"', "the shell link holds no blank, quote or control byte");
        if (byte != '%') {
            decoded += safe[i];
            continue;
        }
        Check(i + 2 < safe.size() && std::isxdigit(static_cast<unsigned char>(safe[i + 1])) &&
                  std::isxdigit(static_cast<unsigned char>(safe[i + 2])),
              "every % of the shell link starts an escape");
        decoded += static_cast<char>(std::stoi(safe.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    Check(decoded == link, "the shell link decodes back to the link");
}

}  // namespace
}  // namespace pollvane::fuzz

// Input: a record as SurveyFrom takes it; whatever is left over is wrapped as a link of its own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pollvane;
    using namespace pollvane::fuzz;
    ByteSource source(data, size);
    const auto survey = SurveyFrom(source);
    const auto link = BuildChartLink(survey);
    CheckLink(survey, link);
    CheckWebsiteCode(link);
    CheckShellLink(link);
    const std::string rest(source.Rest());
    CheckWebsiteCode(rest);
    CheckShellLink(rest);
    return 0;
}
