// The core's text operations on both builds: each case is timed beside its floor (a fresh buffer
// of the output's size filled by memcpy) and beside its peer (the plain loop of std::string::find
// and append that anyone would write), all in the same run. Portable, with no benchmark library:
// the native build runs it directly, the Windows build under Wine.
//
//   pollvane_core_timing [REPETITIONS]
//
// Prints one line per case, "<case> <ours> <floor> <peer> <text bytes>", the times in seconds,
// each the fastest of REPETITIONS (5 by default). Cases, floors and peers take turns within each
// repetition, so a slow moment of the shared machine falls on all of them alike. Natively the
// time is the thread's CPU time, page faults included: what other processes of the shared machine
// take is left out. Under Wine a thread's times tick in 10 ms steps, so there it is wall clock.
// Exits with 2 ("wrong result: ...") before timing anything when a result is wrong.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/chart_link.h"
#include "core/text.h"
#include "core/website_code.h"
#include "workload.h"

namespace pollvane::bench {
namespace {

constexpr std::size_t kTextBytes = 64 * kMiB;

// Keeps the optimiser from dropping a result nobody reads.
volatile char sink;
void Use(const std::string& text) { sink = text.empty() ? 0 : text[text.size() / 2]; }

// The floor: a fresh buffer of each output's size, filled with memcpy, freed.
void Floor(const std::vector<const std::string*>& outputs) {
    for (const auto* output : outputs) {
        std::unique_ptr<char[]> copy(new char[output->size()]);
        std::memcpy(copy.get(), output->data(), output->size());
        sink = copy[output->size() / 2];
    }
}

// The peer: find the next match, append the run before it and the replacement. The result is
// reserved for the worst case, so that the loop makes one pass and never regrows.
void PlainAppend(std::string& out, const std::string& text, std::string_view bytes, std::string_view (*replace)(char)) {
    const auto next = [&](std::size_t from) {
        return bytes.size() == 1 ? text.find(bytes[0], from) : text.find_first_of(bytes, from);
    };
    std::size_t done = 0;
    for (auto at = next(0); at != std::string::npos; at = next(done)) {
        out.append(text, done, at - done).append(replace(text[at]));
        done = at + 1;
    }
    out.append(text, done, std::string::npos);
}

std::string_view Plus(char) { return "+"; }
std::string_view Amp(char) { return "&amp;"; }
std::string_view Html(char c) { return c == '&' ? "&amp;" : "&quot;"; }

void PlainReplace(std::string& text, std::string_view bytes, std::string_view (*replace)(char), std::size_t longest) {
    std::string out;
    out.reserve(text.size() * longest);
    PlainAppend(out, text, bytes, replace);
    text = std::move(out);
}

std::string PlainLink(const SurveyRecord& survey) {
    std::size_t textBytes = survey.question.size();
    for (const auto& answer : survey.answers) textBytes += answer.size();
    std::string link;
    link.reserve(textBytes + 256);
    link.append(ChartServiceBaseUrl).append("?chs=").append(FormatInteger(survey.sizeX)).append("x");
    link.append(FormatInteger(survey.sizeY)).append("&cht=p3&chtt=");
    PlainAppend(link, survey.question, " ", Plus);
    link.append("&chd=t:");
    for (std::size_t slot = 0; slot < 5; ++slot) {
        if (survey.answers[slot].empty()) continue;
        if (slot > 0) link.append(",");
        link.append(FormatInteger(survey.percents[slot]));
    }
    link.append("&chl=");
    for (std::size_t slot = 0; slot < 5; ++slot) {
        if (survey.answers[slot].empty()) continue;
        if (slot > 0) link.append("|");
        PlainAppend(link, survey.answers[slot], " ", Plus);
        link.append("+(").append(FormatInteger(survey.percents[slot])).append("%)");
    }
    return link;
}

std::string PlainWebsiteCode(const std::string& link) {
    std::string code;
    code.reserve(link.size() * 6 + 64);
    code.append("<img src=\"");
    PlainAppend(code, link, "&\"", Html);
    code.append("\" alt=\"Sample chart\" />");
    return code;
}

struct Case {
    const char* name;
    std::function<void()> prepare;  // off the clock, before each of the three sides
    std::function<void()> ours, floor, peer;
};

double Now() {
#if defined(__linux__)
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
#else
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

double Seconds(const std::function<void()>& prepare, const std::function<void()>& run) {
    if (prepare) prepare();
    const double start = Now();
    run();
    return Now() - start;
}

int Main(int repetitions) {
#if defined(__GLIBC__)
    // glibc raises its mmap threshold after large frees, after which a big buffer may come from
    // heap pages touched long ago and skip the first touch every side is defined to include.
    // Windows' heap gives blocks this large their own mapping anyway.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    const std::string input = SurveyText(kTextBytes);
    const std::string spaced = ExpectedReplace(input, ' ', "+");
    const std::string escaped = ExpectedReplace(input, '&', "&amp;");
    const SurveyRecord survey = LargeSurvey(kTextBytes);
    const std::string link = ExpectedLink(survey);
    const std::string code = ExpectedWebsiteCode(link);

    std::string text;
    const auto fresh = [&] { text = input; };

    // Every side's result is checked once before anything is timed.
    fresh();
    ReplaceAll(text, " ", "+");
    Require(text == spaced, "ReplaceAll \" \"");
    fresh();
    PlainReplace(text, " ", Plus, 1);
    Require(text == spaced, "peer of ReplaceAll \" \"");
    fresh();
    ReplaceAll(text, "&", "&amp;");
    Require(text == escaped, "ReplaceAll \"&\"");
    fresh();
    PlainReplace(text, "&", Amp, 5);
    Require(text == escaped, "peer of ReplaceAll \"&\"");
    Require(BuildChartLink(survey) == link, "BuildChartLink");
    Require(BuildWebsiteCode(link) == code, "BuildWebsiteCode");
    Require(PlainLink(survey) == link, "peer of BuildChartLink");
    Require(PlainWebsiteCode(link) == code, "peer of BuildWebsiteCode");
    {
        std::unique_ptr<char[]> copy(new char[code.size()]);
        std::memcpy(copy.get(), code.data(), code.size());
        Require(std::memcmp(copy.get(), code.data(), code.size()) == 0, "floor copy");
    }

    const Case cases[] = {
        {"replace_space", fresh, [&] { ReplaceAll(text, " ", "+"); }, [&] { Floor({&spaced}); },
         [&] { PlainReplace(text, " ", Plus, 1); }},
        {"replace_amp", fresh, [&] { ReplaceAll(text, "&", "&amp;"); }, [&] { Floor({&escaped}); },
         [&] { PlainReplace(text, "&", Amp, 5); }},
        {"chart_link", nullptr, [&] { Use(BuildChartLink(survey)); }, [&] { Floor({&link}); },
         [&] { Use(PlainLink(survey)); }},
        {"link_and_code", nullptr, [&] { Use(BuildWebsiteCode(BuildChartLink(survey))); },
         [&] { Floor({&link, &code}); }, [&] { Use(PlainWebsiteCode(PlainLink(survey))); }},
    };
    constexpr std::size_t caseCount = sizeof cases / sizeof cases[0];
    std::vector<std::array<double, 3>> best(caseCount, {1e300, 1e300, 1e300});
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        for (std::size_t i = 0; i < caseCount; ++i) {
            const Case& c = cases[i];
            const std::function<void()>* sides[] = {&c.ours, &c.floor, &c.peer};
            for (int turn = 0; turn < 3; ++turn) {
                const int side = (turn + repetition) % 3;
                best[i][side] = std::min(best[i][side], Seconds(c.prepare, *sides[side]));
            }
        }
    }
    for (std::size_t i = 0; i < caseCount; ++i)
        std::printf("%s %.6f %.6f %.6f %zu\n", cases[i].name, best[i][0], best[i][1], best[i][2], kTextBytes);
    return 0;
}

}  // namespace
}  // namespace pollvane::bench

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 5;
    if (repetitions < 1) {
        std::fprintf(stderr, "usage: %s [REPETITIONS]\n", argv[0]);
        return 1;
    }
    return pollvane::bench::Main(repetitions);
}
