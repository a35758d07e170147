// What the real-browser tests load, made from survey files by the program's own code: the website
// string of a survey, and its chart picture as SVG or PNG.
// Usage: survey_tool website FILE...     one website string a line (a survey text holds no LF)
//        survey_tool svg FILE OUT | png FILE OUT | probes FILE

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/chart_link.h"
#include "core/website_code.h"
#include "storage/memory_file.h"
#include "storage/survey_file.h"

namespace pollvane {
namespace {

SurveyRecord ReadSurvey(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error(std::string("cannot open ") + path);
    std::string bytes{std::istreambuf_iterator<char>(file), {}};
    const auto size = bytes.size();
    testing::MemoryInput input(std::move(bytes), size + 1);
    SurveyRecord survey;
    ReadSurveyFile(input, survey);
    return survey;
}

int Website(int count, char** paths) {
    for (int i = 0; i < count; ++i) {
        const auto code = BuildWebsiteCode(BuildChartLink(ReadSurvey(paths[i])));
        std::fwrite(code.data(), 1, code.size(), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}

}  // namespace
}  // namespace pollvane

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    try {
        if (command == "website") return pollvane::Website(argc - 2, argv + 2);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "survey_tool: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: survey_tool website FILE... | svg FILE OUT | png FILE OUT | probes FILE\n");
    return 2;
}
