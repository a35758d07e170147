// The measurements bench/run makes around the benchmarks, each in a process of its own:
//   pollvane_probe --write-shape SHAPE PATH   writes a survey file of that shape (see Shapes)
//   pollvane_probe --read-peak SHAPE PATH     reads it and prints "<file bytes> <peak growth bytes>
//                                             <text bytes> <capacity bytes>": the growth of peak
//                                             resident memory, what the record's texts hold and
//                                             the room their strings keep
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

// The shapes of file whose memory the reader must bound: the text it keeps, and what follows.
struct Shape {
    SurveyRecord survey;  // what the reader must give back
    std::string ignored;  // bytes after the data that it must not keep
    bool ctrlZ = false;   // the data ends at a Ctrl-Z after the question, not after 13 lines
};

SurveyRecord EmptySurvey() {
    SurveyRecord survey;
    survey.question.clear();
    survey.answers = {};
    survey.percents = {};
    survey.sizeX = survey.sizeY = 0;
    return survey;
}

// Also the list bench/run knows: keep the two in step.
bool MakeShape(const std::string& name, Shape& shape) {
    if (name == "long-line") {  // one 256 MiB line
        shape.survey = LongQuestionSurvey(kLineBytes);
    } else if (name == "six-lines") {  // six 32 MiB lines, each read with more of the file after it
        for (std::size_t slot = 0; slot < 5; ++slot) shape.survey.answers[slot] = SurveyText(32 * kMiB, 10 + slot);
        shape.survey.question = SurveyText(32 * kMiB, 9);
    } else if (name == "ctrl-z") {  // a 64 MiB question, a Ctrl-Z, 192 MiB that are ignored
        shape.survey = EmptySurvey();
        shape.survey.question = SurveyText(64 * kMiB, 2);
        shape.ctrlZ = true;
        shape.ignored = SurveyText(192 * kMiB, 3);
    } else if (name == "after-13") {  // a 64 MiB question, the other lines, 192 MiB more ignored
        shape.survey = LongQuestionSurvey(64 * kMiB);
        shape.ignored = SurveyText(192 * kMiB, 3);
    } else {
        return false;
    }
    return true;
}

Shape RequireShape(const std::string& name) {
    Shape shape;
    Require(MakeShape(name, shape), "a known shape");
    return shape;
}

int WriteShape(const std::string& name, const std::string& path) {
    const Shape shape = RequireShape(name);
    const std::string data =
        shape.ctrlZ ? shape.survey.question + "\x1A" : ExpectedFileImage(shape.survey);
    Require(WriteRawFile(path, data + shape.ignored), "raw write");
    return 0;
}

int ReadPeak(const std::string& name, const std::string& path) {
    const std::size_t baseline = PeakResident();
    FdInputFile file(path);
    Require(file.IsOpen(), "open for reading");
    const auto fileSize = file.RemainingHint();
    SurveyRecord survey;
    ReadSurveyFile(file, survey);
    const std::size_t peak = PeakResident();
    std::size_t text = survey.question.size(), capacity = survey.question.capacity();
    for (const auto& answer : survey.answers) {
        text += answer.size();
        capacity += answer.capacity();
    }
    // Checked only now: the expected survey would itself raise the peak.
    Require(SameSurvey(survey, RequireShape(name).survey), "ReadSurveyFile of the shape");
    std::printf("%llu %zu %zu %zu\n", static_cast<unsigned long long>(fileSize), peak - baseline, text, capacity);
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
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (mode == "--write-shape" && argc == 4) return WriteShape(argv[2], argv[3]);
    if (mode == "--read-peak" && argc == 4) return ReadPeak(argv[2], argv[3]);
    if (mode == "--write-peer-input" && argc == 3) return WritePeerInput(argv[2]);
    std::fprintf(stderr,
                 "usage: %s --write-shape SHAPE PATH | --read-peak SHAPE PATH | --write-peer-input DIR\n"
                 "SHAPE: long-line six-lines ctrl-z after-13\n",
                 argv[0]);
    return 1;
}
