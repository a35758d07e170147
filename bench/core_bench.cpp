// The native benchmarks: every case next to its floor, the cheapest way to produce the same bytes,
// so that `bench/run` can report ratios measured in one binary and one run rather than absolute
// times on a shared machine. Google Benchmark's own main runs them.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/chart_link.h"
#include "core/text.h"
#include "core/website_code.h"
#include "storage/posix_file.h"
#include "storage/survey_file.h"
#include "workload.h"

namespace pollvane::bench {
namespace {

constexpr std::size_t kTextBytes = 64 * kMiB;   // survey text for the text operations
constexpr std::size_t kLineBytes = 256 * kMiB;  // the long line of the file cases

std::string Directory() {
    const char* dir = std::getenv("POLLVANE_BENCH_DIR");
    return dir && *dir ? dir : ".";
}

// Throughput is reported per byte of survey text (or of the file); bench/run reads "bytes".
void SetInputBytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.max_iterations * bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The floor of an operation that returns new texts: allocate a buffer of each output's size, fill
// it with memcpy (first touch included) and free it, as the operation's result is freed.
void CopyFloor(benchmark::State& state, const std::vector<const std::string*>& outputs) {
    for (const auto* output : outputs) {
        std::unique_ptr<char[]> copy(new char[output->size()]);
        std::memcpy(copy.get(), output->data(), output->size());
        Require(std::memcmp(copy.get(), output->data(), output->size()) == 0, "floor copy");
    }
    for (auto _ : state) {
        for (const auto* output : outputs) {
            std::unique_ptr<char[]> copy(new char[output->size()]);
            std::memcpy(copy.get(), output->data(), output->size());
            benchmark::DoNotOptimize(copy.get());
            benchmark::ClobberMemory();
        }
    }
}

// The link alone, for the row that holds it against the Python peer (bench/peer_link.py), which
// reports thread CPU time as this binary does. The text cases on both builds are in
// core_timing.cpp.
void ChartLinkCase(benchmark::State& state, bool floor) {
    const SurveyRecord survey = LargeSurvey(kTextBytes);
    const std::string link = ExpectedLink(survey);
    SetInputBytes(state, kTextBytes);
    if (floor) return CopyFloor(state, {&link});

    Require(BuildChartLink(survey) == link, "BuildChartLink");
    for (auto _ : state) {
        const std::string builtLink = BuildChartLink(survey);
        benchmark::DoNotOptimize(builtLink.data());
    }
}

void WriteFile(const std::string& path, const std::string& bytes) {
    Require(WriteRawFile(path, bytes), "raw write");
}

// The raw way to hold a file: a fresh buffer of its size, filled by read(2).
std::unique_ptr<char[]> ReadRawFile(const std::string& path, std::size_t& size) {
    FdInputFile file(path);
    Require(file.IsOpen(), "open for reading");
    size = static_cast<std::size_t>(file.RemainingHint());
    std::unique_ptr<char[]> bytes(new char[size]);
    for (std::size_t done = 0; done < size;) {
        const auto got = file.Read(bytes.get() + done, size - done);
        Require(got && *got > 0, "raw read");
        done += *got;
    }
    return bytes;
}

bool FileHolds(const std::string& path, const std::string& expected) {
    std::size_t size = 0;
    const auto bytes = ReadRawFile(path, size);
    return size == expected.size() && std::memcmp(bytes.get(), expected.data(), size) == 0;
}

// Both sides open (truncating), write and close the same file; the page cache is the target.
void WriteFileCase(benchmark::State& state, bool floor) {
    const std::string path = Directory() + "/bench_write.txt";
    const SurveyRecord survey = LongQuestionSurvey(kLineBytes);
    const std::string image = ExpectedFileImage(survey);
    SetInputBytes(state, image.size());
    if (floor) {
        WriteFile(path, image);
        Require(FileHolds(path, image), "raw write");
        for (auto _ : state) WriteFile(path, image);
    } else {
        const auto write = [&] {
            FdOutputFile file(path);
            Require(file.IsOpen(), "open for writing");
            WriteSurveyFile(file, survey);
        };
        write();
        Require(FileHolds(path, image), "WriteSurveyFile");
        for (auto _ : state) write();
    }
    ::unlink(path.c_str());
}

// The raw side reads the whole file into a fresh buffer of its size with read(2), the least any
// reader must do to hold the line; ours returns it in a record. Both open and close the file.
void ReadFileCase(benchmark::State& state, bool floor) {
    const std::string path = Directory() + "/bench_read.txt";
    const SurveyRecord survey = LongQuestionSurvey(kLineBytes);
    std::size_t fileSize = 0;
    {
        const std::string image = ExpectedFileImage(survey);
        fileSize = image.size();
        WriteFile(path, image);
        Require(FileHolds(path, image), "raw read");
    }
    SetInputBytes(state, fileSize);
    if (floor) {
        for (auto _ : state) {
            std::size_t size = 0;
            const auto bytes = ReadRawFile(path, size);
            benchmark::DoNotOptimize(bytes.get());
        }
    } else {
        const auto read = [&] {
            FdInputFile file(path);
            Require(file.IsOpen(), "open for reading");
            SurveyRecord record;
            ReadSurveyFile(file, record);
            return record;
        };
        Require(SameSurvey(read(), survey), "ReadSurveyFile");
        for (auto _ : state) {
            const SurveyRecord record = read();
            benchmark::DoNotOptimize(record.question.data());
        }
    }
    ::unlink(path.c_str());
}

double Minimum(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

struct Case {
    const char* name;
    int iterations;
    std::function<void(benchmark::State&, bool floor)> run;
};

// Runs before Google Benchmark's main. Besides registering each case and its floor, it fixes
// glibc's mmap threshold: glibc raises it after large frees, after which a big buffer may come
// from heap pages touched long ago and skip the first touch the floors are defined to include.
// Fixed, it keeps every large buffer, ours and the floors', a fresh mapping.
int RegisterCases() {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);

    const Case cases[] = {
        {"chart_link", 5, ChartLinkCase},
        {"write_file", 3, WriteFileCase},
        {"read_file", 3, ReadFileCase},
    };
    for (const auto& c : cases) {
        for (const bool floor : {false, true}) {
            const std::string name = std::string(c.name) + (floor ? "/floor" : "");
            const auto body = [run = c.run, floor](benchmark::State& state) { run(state, floor); };
            benchmark::RegisterBenchmark(name.c_str(), body)
                ->Iterations(c.iterations)
                ->Unit(benchmark::kMillisecond)
                ->ComputeStatistics("min", Minimum);
        }
    }
    return 0;
}

const int registered = RegisterCases();

}  // namespace
}  // namespace pollvane::bench

