// The chart picture of any record: the layout refuses exactly the sizes outside 16..4000 with the
// one message, and otherwise keeps every text inside the canvas, in the box its committed widths
// need, apart from the others, and every shape and leader line inside the canvas as well; the SVG
// of the scene is well-formed XML made only of the writer's own elements, each text arriving as
// its survey text; and the output stays bounded whatever the texts' length. The rasteriser paints
// parts of it, inside, across and outside the picture's edges, and the whole of a small one,
// writing only inside its canvas (the sanitizers watch).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "chart/encoding.h"
#include "chart/layout.h"
#include "chart/raster.h"
#include "chart/svg.h"
#include "fuzz/fuzz_support.h"

namespace pollvane::fuzz {
namespace {

using chart::Scene;
using chart::Text;

// Room for rounding in the layout's arithmetic; far below a pixel.
constexpr double kSlack = 1e-6;

// Everything but the texts is a fixed set of shapes, lines and numbers: at most this much SVG
// per scene item; each text byte becomes at most five ("&amp;", or three of UTF-8).
constexpr std::size_t kSvgBytesPerItem = 1024;
constexpr std::size_t kSvgBytesPerTextByte = 5;
// Five walls, five tops, five leader lines, five labels and the title.
constexpr std::size_t kMaxItems = 21;

void CheckTexts(const Scene& scene, const std::vector<const Text*>& texts) {
    for (const auto* text : texts) {
        Check(!text->text.empty(), "no empty text is drawn");
        Check(text->left >= -kSlack && text->top >= -kSlack && text->right <= scene.width + kSlack &&
                  text->bottom <= scene.height + kSlack,
              "every text lies inside the canvas");
        // The box is exactly what the committed widths need, so the text cannot be longer than
        // the canvas allows: its length is bounded by the size, not by the survey.
        Check(std::abs(text->right - text->left - chart::TextWidth(text->text, text->size, text->bold)) < kSlack,
              "a text's box is as wide as the text");
        Check(text->top < text->baseline && text->baseline < text->bottom, "the baseline lies inside the box");
    }
    for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            const auto& a = *texts[i];
            const auto& b = *texts[j];
            const bool apart = a.right <= b.left + kSlack || b.right <= a.left + kSlack ||
                               a.bottom <= b.top + kSlack || b.bottom <= a.top + kSlack;
            Check(apart, "no two texts overlap");
        }
}

// Every shape and leader line inks only the canvas: its points, each arc's extremes within its
// sweep, and half its stroke around them.
void CheckInk(const Scene& scene) {
    constexpr double kQuarter = 1.57079632679489661923;
    for (const auto& item : scene.items) {
        double reach = 0;
        std::vector<chart::Point> points;
        if (const auto* line = std::get_if<chart::Line>(&item)) {
            reach = line->width / 2;
            points = line->points;
        } else if (const auto* shape = std::get_if<chart::Shape>(&item)) {
            reach = shape->strokeWidth / 2;
            for (const auto& step : shape->path) {
                if (step.kind != chart::PathStep::Kind::Arc) {
                    points.push_back(step.to);
                    continue;
                }
                const auto at = [&step](double t) {
                    return chart::Point{step.cx + step.rx * std::cos(t), step.cy + step.ry * std::sin(t)};
                };
                const double lo = std::min(step.startAngle, step.endAngle), hi = std::max(step.startAngle, step.endAngle);
                Check(hi - lo <= 4 * kQuarter + kSlack, "an arc turns at most once");
                points.push_back(at(lo));
                points.push_back(at(hi));
                for (double t = std::ceil(lo / kQuarter) * kQuarter; t < hi; t += kQuarter) points.push_back(at(t));
            }
        }
        for (const auto& p : points)
            Check(p.x - reach >= -kSlack && p.y - reach >= -kSlack && p.x + reach <= scene.width + kSlack &&
                      p.y + reach <= scene.height + kSlack,
                  "every shape and line lies inside the canvas");
    }
}

void CheckSvg(const Scene& scene, const std::vector<const Text*>& texts) {
    const auto svg = chart::WriteSvg(scene);
    const auto content = StrictXmlReader(svg).Read("text");
    const std::set<std::string> writersElements = {"svg", "rect", "path", "polyline", "text", "linearGradient", "stop"};
    Check(std::includes(writersElements.begin(), writersElements.end(), content.elementNames.begin(),
                        content.elementNames.end()),
          "the SVG holds only the writer's own elements");
    Check(content.texts.size() == texts.size(), "one text element per text of the scene");
    std::size_t textBytes = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string utf8;
        chart::AppendUtf8FromCp1252(utf8, texts[i]->text);
        Check(content.texts[i] == utf8, "each text element holds its text, as characters");
        textBytes += texts[i]->text.size();
    }
    Check(svg.size() <= kSvgBytesPerItem * (scene.items.size() + 2) + kSvgBytesPerTextByte * textBytes,
          "the SVG's size is bounded by the scene");
}

void CheckRaster(const Scene& scene) {
    const struct {
        int left, top, width, height;
    } parts[] = {{0, 0, 64, 48},
                 {scene.width - 32, scene.height - 24, 64, 48},
                 {-40, -40, 32, 32},
                 {0, 0, scene.width, scene.height}};
    for (const auto& part : parts) {
        if (std::size_t(part.width) * std::size_t(part.height) > 256 * 256) continue;
        std::vector<unsigned char> pixels(std::size_t(part.width) * std::size_t(part.height) * 3);
        chart::PaintShapes(scene, {pixels.data(), std::ptrdiff_t{3} * part.width, part.left, part.top, part.width,
                                   part.height});
    }
}

}  // namespace
}  // namespace pollvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pollvane;
    using namespace pollvane::fuzz;
    ByteSource source(data, size);
    const auto survey = SurveyFrom(source);

    chart::Scene scene;
    try {
        scene = chart::LayOutChart(survey);
    } catch (const std::out_of_range& refusal) {
        Check(!chart::IsPictureSizeAllowed(survey.sizeX, survey.sizeY), "an allowed size is laid out");
        Check(refusal.what() == chart::kPictureSizeMessage, "a size is refused with the size message");
        return 0;
    }
    Check(chart::IsPictureSizeAllowed(survey.sizeX, survey.sizeY), "a size outside 16..4000 is refused");
    Check(scene.width == survey.sizeX && scene.height == survey.sizeY, "the canvas has the survey's size");
    Check(scene.items.size() <= kMaxItems, "the scene has at most one item of each kind per slot");

    std::vector<const chart::Text*> texts;
    for (const auto& item : scene.items)
        if (const auto* text = std::get_if<chart::Text>(&item)) texts.push_back(text);
    CheckTexts(scene, texts);
    CheckInk(scene);
    CheckSvg(scene, texts);
    CheckRaster(scene);
    return 0;
}
