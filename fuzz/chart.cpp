// The chart picture of any record: the layout refuses exactly the sizes outside 16..4000 with the
// one message, and otherwise keeps every text inside the canvas, in the box its committed widths
// need, apart from the others, and every shape and leader line inside the canvas as well; the SVG
// of the scene is well-formed XML made only of the writer's own elements, each text arriving as
// its survey text (as glyphs in a group labelled with it, where the writer is given glyphs and the
// text holds a character outside Windows-1252), the title and summary first; and the output
// stays bounded whatever the texts' length; the image map is JSON of its form, every coordinate
// inside the picture. The rasteriser paints parts of it, inside, across and outside the picture's edges, and the whole of a small one,
// writing only inside its canvas (the sanitizers watch); and the bytes after the record make
// shapes and lines of their own, anywhere, which it paints without a number leaving int's range.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "chart/encoding.h"
#include "chart/layout.h"
#include "chart/raster.h"
#include "chart/svg.h"
#include "chart/text/table_shaper.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/scene_checks.h"

namespace pollvane::fuzz {
namespace {

using chart::Scene;
using chart::Text;

// Everything but the texts is a fixed set of shapes, lines and numbers: at most this much SVG
// per scene item; each text byte becomes at most five ("&amp;", or three of UTF-8).
constexpr std::size_t kSvgBytesPerItem = 1024;
constexpr std::size_t kSvgBytesPerTextByte = 5;
// Five walls, five tops, five leader lines, five labels and the title.
constexpr std::size_t kMaxItems = 21;

// Glyphs for the SVG writer without a font: an outline, a bitmap or nothing by the glyph's id,
// so that every kind of definition is written.
class StandInGlyphs final : public chart::GlyphOutlines {
public:
    std::string PathOf(int, std::uint32_t glyph) const override {
        return glyph % 3 == 0 ? "" : "M 0 0 L 500 0 Q 500 700 0 700 C 10 20 30 40 0 0 Z";
    }
    double UnitsPerEm(int) const override { return 1000; }
    std::optional<chart::EmbeddedBitmap> BitmapOf(int, std::uint32_t glyph, double) const override {
        if (glyph % 3 != 1) return std::nullopt;
        return chart::EmbeddedBitmap{std::string("\x89PNG\r\n\x1a\n\0\xff", 10), 2, 2, 0, 2, 109};
    }
};

// The title and the summary's lines as a screen reader gets them, first in the document.
void CheckDescription(const Scene& scene, const std::string& svg) {
    const auto title = StrictXmlReader(svg).Read("title");
    Check(title.texts.size() == 1 && title.texts[0] == (scene.title.empty() ? "Chart" : scene.title),
          "one title element holds the scene's title");
    std::string summary;
    for (const auto& line : scene.summary) summary += (summary.empty() ? "" : "; ") + line;
    const auto desc = StrictXmlReader(svg).Read("desc");
    Check(desc.texts.size() == 1 && desc.texts[0] == summary, "one desc element holds the scene's summary");
    Check(svg.find(" role=\"img\">\n<title>") != std::string::npos && svg.find("</title>\n<desc>") != std::string::npos,
          "the root is an image whose title and description come first");
}

void CheckSvg(const Scene& scene, const std::vector<const Text*>& texts) {
    const auto svg = chart::WriteSvg(scene);
    const auto content = StrictXmlReader(svg).Read("text");
    const std::set<std::string> writersElements = {"svg", "title", "desc", "rect", "path", "polyline", "text",
                                                   "linearGradient", "stop"};
    Check(std::includes(writersElements.begin(), writersElements.end(), content.elementNames.begin(),
                        content.elementNames.end()),
          "the SVG holds only the writer's own elements");
    Check(content.texts.size() == texts.size(), "one text element per text of the scene");
    std::size_t textBytes = scene.title.size();
    for (const auto& line : scene.summary) textBytes += line.size() + 2;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        Check(content.texts[i] == texts[i]->text, "each text element holds its text, as characters");
        textBytes += texts[i]->text.size();
    }
    Check(svg.size() <= kSvgBytesPerItem * (scene.items.size() + 2) + kSvgBytesPerTextByte * textBytes,
          "the SVG's size is bounded by the scene");
    CheckDescription(scene, svg);
}

// The same scene with shaped texts and glyphs to write them with: a text with a character that
// no Windows-1252 byte stands for (U+FFFD, for the control bytes) becomes a labelled group of
// glyphs, any other stays a text element; either way each arrives whole, in order.
void CheckGlyphSvg(const Scene& shapedScene, const std::vector<const Text*>& texts) {
    const StandInGlyphs glyphs;
    const auto svg = chart::WriteSvg(shapedScene, &glyphs);
    const auto content = StrictXmlReader(svg).Read("text");
    const std::set<std::string> writersElements = {"svg", "title", "desc", "defs", "g", "use", "image", "rect", "path",
                                                   "polyline", "text", "linearGradient", "stop"};
    Check(std::includes(writersElements.begin(), writersElements.end(), content.elementNames.begin(),
                        content.elementNames.end()),
          "the SVG holds only the writer's own elements");
    Check(content.texts.size() + content.labels.size() == texts.size(), "each text is a text element or a group");
    std::size_t nextText = 0, nextLabel = 0, glyphCount = 0;
    for (const auto* text : texts) {
        const auto& utf8 = text->text;
        const bool asText = nextText < content.texts.size() && content.texts[nextText] == utf8;
        const bool asGlyphs = !asText && nextLabel < content.labels.size() && content.labels[nextLabel] == utf8;
        Check(asText || asGlyphs, "each text arrives whole, as a text element or as a group's label");
        Check(asText == (utf8.find("\xEF\xBF\xBD") == std::string::npos), "only texts outside Windows-1252 become glyphs");
        (asText ? nextText : nextLabel)++;
        for (const auto& run : text->shaped->runs) glyphCount += run.glyphs.size();
    }
    std::size_t uses = 0;
    for (auto at = svg.find("<use "); at != std::string::npos; at = svg.find("<use ", at + 1)) ++uses;
    Check(uses <= glyphCount, "at most one use per glyph");
    Check(svg.find("<image") == std::string::npos || svg.find("<image") > svg.find("<defs>"),
          "bitmaps are defined once, in defs");
    CheckDescription(shapedScene, svg);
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

// A number for a hand-made scene: mostly near a small canvas, sometimes one that no layout makes
// (far away, huge, infinite, not a number).
double NumberFrom(ByteSource& source) {
    static const double kFar[] = {0, 1, -1, 0.5, 3e9, -3e9, 2147483648.0, -2147483649.0, 1e300, -1e300,
                                  HUGE_VAL, -HUGE_VAL, std::nan(""), 1e-300, 4e-324, 6.283185307179586};
    const std::uint8_t byte = source.Byte();
    if (byte < std::size(kFar)) return kFar[byte];
    return (int(byte) - 128) * 0.6;
}

// Shapes and lines made straight from the bytes after the record, at any coordinates, radii,
// angles and widths: the rasteriser paints them without writing outside its canvas or casting a
// number outside int's range (the sanitizers watch both).
void PaintHandMadeScene(ByteSource& source) {
    constexpr std::size_t kMaxHandMadeItems = 6;
    chart::Scene scene;
    scene.width = 64;
    scene.height = 48;
    while (!source.Rest().empty() && scene.items.size() < kMaxHandMadeItems) {
        const std::uint8_t kind = source.Byte();
        const int count = 1 + (kind >> 1) % 4;
        if (kind % 2 == 0) {
            chart::Line line;
            for (int i = 0; i < count; ++i) line.points.push_back({NumberFrom(source), NumberFrom(source)});
            line.width = NumberFrom(source);
            scene.items.emplace_back(std::move(line));
            continue;
        }
        chart::Shape shape;
        for (int i = 0; i < count; ++i) {
            const std::uint8_t step = source.Byte() % 3;
            if (step == 2) {
                shape.path.push_back({chart::PathStep::Kind::Arc, {}, NumberFrom(source), NumberFrom(source),
                                      NumberFrom(source), NumberFrom(source), NumberFrom(source), NumberFrom(source)});
            } else {
                shape.path.push_back({step == 0 ? chart::PathStep::Kind::MoveTo : chart::PathStep::Kind::LineTo,
                                      {NumberFrom(source), NumberFrom(source)}});
            }
        }
        shape.fill.gradient = (kind & 0x40) != 0;
        shape.fill.x0 = NumberFrom(source);
        shape.fill.x1 = NumberFrom(source);
        shape.strokeWidth = NumberFrom(source);
        scene.items.emplace_back(std::move(shape));
    }
    for (const auto& part : {std::array<int, 4>{0, 0, 64, 48}, std::array<int, 4>{-20, -10, 40, 30}}) {
        std::vector<unsigned char> pixels(std::size_t(part[2]) * std::size_t(part[3]) * 3);
        chart::PaintShapes(scene, {pixels.data(), std::ptrdiff_t{3} * part[2], part[0], part[1], part[2], part[3]});
    }
}

}  // namespace
}  // namespace pollvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pollvane;
    using namespace pollvane::fuzz;
    ByteSource source(data, size);
    const auto survey = SurveyFrom(source);
    ByteSource rest(reinterpret_cast<const std::uint8_t*>(source.Rest().data()), source.Rest().size());
    PaintHandMadeScene(rest);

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

    const auto texts = TextsOf(scene);
    CheckTexts(scene, texts);
    CheckInk(scene);
    CheckImageMap(scene);
    CheckSvg(scene, texts);
    const auto shapedScene = chart::LayOutChart(chart::DescribeSurvey(survey), chart::text::TableShaper());
    CheckGlyphSvg(shapedScene, TextsOf(shapedScene));
    CheckRaster(scene);
    return 0;
}
