// Runs one operation once on survey text of a given size, for valgrind's callgrind to count its
// instructions. Only the operation itself is counted (callgrind started with
// --collect-atstart=no): the input and its known answer are made and checked outside.
//
//   pollvane_count CASE MIB [DIR]    CASE: replace_space replace_amp chart_link website_code
//                                    write_file read_file; DIR holds the file of the file cases

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/chart_link.h"
#include "core/text.h"
#include "core/website_code.h"
#include "storage/posix_file.h"
#include "storage/survey_file.h"
#include "workload.h"

namespace pollvane::bench {
namespace {

template <typename Operation>
void Counted(Operation&& operation) {
    CALLGRIND_TOGGLE_COLLECT;
    operation();
    CALLGRIND_TOGGLE_COLLECT;
}

void CountReplace(std::size_t bytes, char old, const char* replacement) {
    std::string text = SurveyText(bytes);
    const std::string expected = ExpectedReplace(text, old, replacement);
    Counted([&] { ReplaceAll(text, std::string_view(&old, 1), replacement); });
    Require(text == expected, "ReplaceAll");
}

void CountChartLink(std::size_t bytes) {
    const SurveyRecord survey = LargeSurvey(bytes);
    std::string link;
    Counted([&] { link = BuildChartLink(survey); });
    Require(link == ExpectedLink(survey), "BuildChartLink");
}

void CountWebsiteCode(std::size_t bytes) {
    const std::string link = ExpectedLink(LargeSurvey(bytes));
    std::string code;
    Counted([&] { code = BuildWebsiteCode(link); });
    Require(code == ExpectedWebsiteCode(link), "BuildWebsiteCode");
}

void CountWriteFile(std::size_t bytes, const std::string& path) {
    const SurveyRecord survey = LongQuestionSurvey(bytes);
    {
        FdOutputFile file(path);
        Require(file.IsOpen(), "open for writing");
        Counted([&] { WriteSurveyFile(file, survey); });
    }
    FdInputFile file(path);
    std::string image(file.RemainingHint(), '\0');
    for (std::size_t done = 0; done < image.size();) {
        const auto got = file.Read(image.data() + done, image.size() - done);
        Require(got && *got > 0, "read back");
        done += *got;
    }
    Require(image == ExpectedFileImage(survey), "WriteSurveyFile");
}

void CountReadFile(std::size_t bytes, const std::string& path) {
    const SurveyRecord survey = LongQuestionSurvey(bytes);
    {
        FdOutputFile file(path);
        const std::string image = ExpectedFileImage(survey);
        Require(file.Write(image.data(), image.size()), "raw write");
    }
    FdInputFile file(path);
    Require(file.IsOpen(), "open for reading");
    SurveyRecord read;
    Counted([&] { ReadSurveyFile(file, read); });
    Require(SameSurvey(read, survey), "ReadSurveyFile");
}

}  // namespace
}  // namespace pollvane::bench

int main(int argc, char** argv) {
    using namespace pollvane::bench;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CASE MIB [DIR]\n", argv[0]);
        return 1;
    }
    const std::string name = argv[1];
    const std::size_t bytes = std::strtoul(argv[2], nullptr, 10) * kMiB;
    const std::string path = std::string(argc > 3 ? argv[3] : ".") + "/count_" + name + ".txt";
    if (name == "replace_space") CountReplace(bytes, ' ', "+");
    else if (name == "replace_amp") CountReplace(bytes, '&', "&amp;");
    else if (name == "chart_link") CountChartLink(bytes);
    else if (name == "website_code") CountWebsiteCode(bytes);
    else if (name == "write_file") CountWriteFile(bytes, path);
    else if (name == "read_file") CountReadFile(bytes, path);
    else {
        std::fprintf(stderr, "unknown case %s\n", name.c_str());
        return 1;
    }
    ::unlink(path.c_str());
    return 0;
}
