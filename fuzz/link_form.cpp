// The chart link form: any query either names its problems or lays out, whatever decorations it
// draws without (each named in printable ASCII, as a response header carries it), (its texts shaped by the
// width table and by the real fonts), with every text inside the canvas and apart from the
// others, every shape and line inside it too, an SVG that is well-formed and has a title, and an
// image map that is JSON of its form with every coordinate inside the picture; and
// for any survey whose texts the link carries whole, the chart read from its link is the chart
// made from the survey itself.

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "chart/layout.h"
#include "chart/link_form.h"
#include "chart/svg.h"
#include "chart/link_survival.h"
#include "chart/text/harfbuzz_shaper.h"
#include "core/chart_link.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/scene_checks.h"

namespace pollvane::fuzz {
namespace {

void CheckAnyQuery(std::string_view query) {
    const auto parsed = chart::ParseChartQuery(query);
    for (const auto& problem : parsed.problems)
        Check(!problem.parameter.empty() && !problem.message.empty(), "a problem names its parameter and what is wrong");
    for (const auto& warning : parsed.warnings)
        Check(!warning.parameter.empty() && !warning.message.empty(), "a warning names its parameter and what is wrong");
    for (const auto& line : chart::ValidationLines(parsed))
        Check(std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7F; }),
              "a problem or warning is printable ASCII");
    if (!parsed.problems.empty()) return;
    Check(chart::IsPictureSizeAllowed(parsed.chart.width, parsed.chart.height), "a query without problems has an allowed size");
    // With the width table, as the Windows build lays out, and with the fonts, as Linux does.
    // Whatever the link's texts, its SVG is well-formed, made of the writer's own elements, and
    // names what it shows.
    static const chart::text::HarfBuzzShaper shaper;
    const auto check = [](const chart::Scene& scene) {
        CheckTexts(scene, TextsOf(scene));
        CheckInk(scene);
        CheckImageMap(scene);
        const auto svg = chart::WriteSvg(scene);
        const auto content = StrictXmlReader(svg).Read("title");
        const std::set<std::string> writersElements = {"svg", "title", "desc", "rect", "path", "polyline", "text",
                                                       "linearGradient", "stop", "g"};
        Check(std::includes(writersElements.begin(), writersElements.end(), content.elementNames.begin(),
                            content.elementNames.end()),
              "the SVG holds only the writer's own elements");
        Check(content.texts.size() == 1 && !content.texts[0].empty(), "the SVG has one title, never empty");
    };
    check(chart::LayOutChart(parsed.chart));
    check(chart::LayOutChart(parsed.chart, shaper));
}

void CheckSurveyLink(ByteSource& source) {
    auto survey = SurveyFrom(source);
    // Allowed sizes, so that both sides describe a chart that draws.
    survey.sizeX = 16 + static_cast<std::int32_t>(static_cast<std::uint32_t>(survey.sizeX) % 3985);
    survey.sizeY = 16 + static_cast<std::int32_t>(static_cast<std::uint32_t>(survey.sizeY) % 3985);
    if (!testing::TextsSurviveLink(survey)) return;
    const auto parsed = chart::ParseChartQuery(chart::QueryOfLink(BuildChartLink(survey)));
    Check(parsed.problems.empty() && parsed.warnings.empty(), "a survey's link has no problems");
    Check(parsed.chart == chart::DescribeSurvey(survey), "the link describes the survey's chart");
}

}  // namespace
}  // namespace pollvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pollvane::fuzz;
    ByteSource source(data, size);
    if (source.Byte() % 2 == 0) CheckAnyQuery(source.Rest());
    else CheckSurveyLink(source);
    return 0;
}
