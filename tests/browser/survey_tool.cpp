// What the real-browser tests need from the program's own code beside pollvane-cli: the website
// string as the bytes the window holds (the command line prints it as UTF-8), and where the
// layout put the pie tops and the texts of a picture.
// Usage: survey_tool website FILE...   one website string a line (a survey text holds no LF)
//        survey_tool probes FILE       "x y r g b" lines: pixels inside each pie top (one near its
//                                      rim), and a corner
//        survey_tool text-boxes FILE   "left top right bottom" lines: the box of each text

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

double DistanceToSegment(chart::Point p, chart::Point a, chart::Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    const double t = length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// A point just inside the rim of a slice, near its middle, where a pie drawn around another
// centre or with other radii shows its outline or what lies behind it: kProbeClearance inside
// the outline's stroke, and as far from the slice's straight edges and from every leader line.
// None where the slice is too thin for that.
void PrintRimProbe(const chart::PathStep& arc, const chart::Shape& shape, const std::vector<chart::Point>& avoid) {
    const double clear = shape.strokeWidth / 2 + kProbeClearance;
    const double lo = std::min(arc.startAngle, arc.endAngle), hi = std::max(arc.startAngle, arc.endAngle);
    const chart::Point centre{arc.cx, arc.cy};
    const auto rim = [&](double t) { return chart::Point{arc.cx + arc.rx * std::cos(t), arc.cy + arc.ry * std::sin(t)}; };
    // Steps out from the middle, a pixel of rim at a time, to either side.
    const double step = 1 / std::max(arc.rx, arc.ry);
    for (double offset = 0; offset < (hi - lo) / 2; offset += step) {
        for (const double t : {(lo + hi) / 2 + offset, (lo + hi) / 2 - offset}) {
            const chart::Point on = rim(t);
            const double nx = std::cos(t) / arc.rx, ny = std::sin(t) / arc.ry, norm = std::hypot(nx, ny);
            const chart::Point probe{on.x - nx / norm * clear, on.y - ny / norm * clear};
            bool clearOfAll = DistanceToSegment(probe, centre, rim(lo)) >= clear &&
                              DistanceToSegment(probe, centre, rim(hi)) >= clear;
            for (std::size_t i = 0; clearOfAll && i + 1 < avoid.size(); i += 2)
                clearOfAll = DistanceToSegment(probe, avoid[i], avoid[i + 1]) >= clear;
            if (!clearOfAll) continue;
            PrintProbe(probe.x, probe.y, shape.fill.colour);
            return;
        }
    }
}

// Points inside each pie top (a slice's, or the empty grey disc), where the picture must show
// the fill colour: at 60 % of the radius on the slice's middle angle, or the centre of a whole
// disc; and one just inside the rim of each slice. Slices too thin to keep the clearance get
// none. The leader lines start further out.
int Probes(const char* path) {
    const auto scene = chart::LayOutChart(ReadSurvey(path));
    PrintProbe(0, 0, scene.background);
    std::vector<chart::Point> leaders;  // each segment as a pair of points
    for (const auto& item : scene.items) {
        const auto* line = std::get_if<chart::Line>(&item);
        for (std::size_t i = 0; line && i + 1 < line->points.size(); ++i) {
            leaders.push_back(line->points[i]);
            leaders.push_back(line->points[i + 1]);
        }
    }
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
        PrintRimProbe(arc, *shape, leaders);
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
