// What the real-browser tests need from the program's own code beside pollvane-cli: the website
// string as the bytes the window holds (the command line prints it as UTF-8), and where the
// layout put the pie tops and the texts of a picture.
// Usage: survey_tool website FILE...   one website string a line (a survey text holds no LF)
//        survey_tool probes FILE       "x y r g b" lines: pixels inside each pie top, and a corner
//        survey_tool text-boxes FILE   "left top right bottom" lines: the box of each text

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "chart/layout.h"
#include "core/chart_link.h"
#include "core/website_code.h"
#include "storage/posix_file.h"
#include "storage/survey_file.h"

namespace pollvane {
namespace {

SurveyRecord ReadSurvey(const char* path) {
    FdInputFile file(path);
    if (!file.IsOpen()) throw std::runtime_error(std::string("cannot open ") + path);
    SurveyRecord survey;
    ReadSurveyFile(file, survey);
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

// Keeps probes this far, in pixels, from a slice's edges: anti-aliasing and the outline stay
// outside that.
constexpr double kProbeClearance = 4;

void PrintProbe(double x, double y, chart::Colour colour) {
    std::printf("%d %d %d %d %d\n", static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)), colour.r,
                colour.g, colour.b);
}

// A point inside each pie top (a slice's, or the empty grey disc), where the picture must show
// the fill colour: at 60 % of the radius on the slice's middle angle, or the centre of a whole
// disc. Slices too thin to keep the clearance get none. The leader lines start further out.
int Probes(const char* path) {
    const auto scene = chart::LayOutChart(ReadSurvey(path));
    PrintProbe(0, 0, scene.background);
    for (const auto& item : scene.items) {
        const auto* shape = std::get_if<chart::Shape>(&item);
        if (!shape || shape->fill.gradient || shape->path.size() != 2) continue;
        const auto& start = shape->path[0];
        const auto& arc = shape->path[1];
        if (start.kind != chart::PathStep::Kind::MoveTo || arc.kind != chart::PathStep::Kind::Arc) continue;
        const bool wedge = start.to.x == arc.cx && start.to.y == arc.cy;
        if (!wedge) {
            PrintProbe(arc.cx, arc.cy, shape->fill.colour);
            continue;
        }
        const double mid = (arc.startAngle + arc.endAngle) / 2, half = std::abs(arc.endAngle - arc.startAngle) / 2;
        const double reach = 0.6 * std::min(arc.rx, arc.ry);
        if (reach < kProbeClearance || (half < std::acos(0.0) && reach * std::sin(half) < kProbeClearance)) continue;
        PrintProbe(arc.cx + 0.6 * arc.rx * std::cos(mid), arc.cy + 0.6 * arc.ry * std::sin(mid), shape->fill.colour);
    }
    return 0;
}

int TextBoxes(const char* path) {
    for (const auto& item : chart::LayOutChart(ReadSurvey(path)).items)
        if (const auto* text = std::get_if<chart::Text>(&item))
            std::printf("%.2f %.2f %.2f %.2f\n", text->left, text->top, text->right, text->bottom);
    return 0;
}

}  // namespace
}  // namespace pollvane

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    try {
        if (command == "website") return pollvane::Website(argc - 2, argv + 2);
        if (command == "probes" && argc == 3) return pollvane::Probes(argv[2]);
        if (command == "text-boxes" && argc == 3) return pollvane::TextBoxes(argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "survey_tool: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: survey_tool website FILE... | probes FILE | text-boxes FILE\n");
    return 2;
}
