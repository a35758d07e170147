// The measurements bench/run makes around the benchmarks, each in a process of its own:
//   pollvane_probe --write-long-survey PATH   writes the survey file with the 256 MiB line
//   pollvane_probe --read-peak PATH           reads it and prints "<file bytes> <peak growth bytes>"
//   pollvane_probe --write-peer-input DIR     writes the survey file bench/peer_link.py reads and
//                                             the link it must compose
// --read-peak must run in a fresh process: the growth of its peak resident memory is the reader's.

#include <cstdio>
#include <cstring>
#include <string>

#include "core/survey_record.h"
#include "storage/posix_file.h"
#include "storage/survey_file.h"
#include "workload.h"

namespace pollvane::bench {
namespace {

constexpr std::size_t kLineBytes = 256 * kMiB;
constexpr std::size_t kTextBytes = 64 * kMiB;

// Peak resident memory of this process so far, in bytes. VmHWM rather than getrusage: after an
// exec, ru_maxrss still remembers the peak of the process image that was replaced (here the
// Python script that started us), which would hide the first megabytes of growth.
std::size_t PeakResident() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    Require(status != nullptr, "/proc/self/status");
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %llu kB", &kib) == 1) break;
    std::fclose(status);
    Require(kib > 0, "VmHWM in /proc/self/status");
    return static_cast<std::size_t>(kib) * 1024;
}

int WriteLongSurvey(const std::string& path) {
    Require(WriteRawFile(path, ExpectedFileImage(LongQuestionSurvey(kLineBytes))), "raw write");
    return 0;
}

int ReadPeak(const std::string& path) {
    const std::size_t baseline = PeakResident();
    FdInputFile file(path);
    Require(file.IsOpen(), "open for reading");
    const auto fileSize = file.RemainingHint();
    SurveyRecord survey;
    ReadSurveyFile(file, survey);
    const std::size_t peak = PeakResident();
    // Checked only now: the expected survey would itself raise the peak.
    Require(SameSurvey(survey, LongQuestionSurvey(kLineBytes)), "ReadSurveyFile of the long line");
    std::printf("%llu %zu\n", static_cast<unsigned long long>(fileSize), peak - baseline);
    return 0;
}

int WritePeerInput(const std::string& dir) {
    const SurveyRecord survey = LargeSurvey(kTextBytes);
    Require(WriteRawFile(dir + "/peer_survey.txt", ExpectedFileImage(survey)), "raw write");
    Require(WriteRawFile(dir + "/peer_link.txt", ExpectedLink(survey)), "raw write");
    return 0;
}

}  // namespace
}  // namespace pollvane::bench

int main(int argc, char** argv) {
    using namespace pollvane::bench;
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode == "--write-long-survey") return WriteLongSurvey(argv[2]);
    if (mode == "--read-peak") return ReadPeak(argv[2]);
    if (mode == "--write-peer-input") return WritePeerInput(argv[2]);
    std::fprintf(stderr, "usage: %s --write-long-survey PATH | --read-peak PATH | --write-peer-input DIR\n",
                 argv[0]);
    return 1;
}
