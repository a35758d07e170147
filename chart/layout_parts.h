#pragma once

// The parts of the chart picture's layout, shared by the files that lay out the title, the
// legend, the pie, its labels and the fills. Only chart/layout*.cpp include this header.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "chart/description.h"
#include "chart/scene.h"
#include "chart/text/text_shaper.h"

namespace pollvane::chart::layout {

constexpr double kPi = 3.14159265358979323846;
constexpr Colour kTextColour{0x22, 0x22, 0x22};
constexpr Colour kLeaderColour{0x88, 0x88, 0x88};
constexpr Colour kEmptyPieColour{0xCC, 0xCC, 0xCC};
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026
// Texts are measured up to this many bytes: more could never fit across the widest picture.
constexpr std::size_t kLongestText = 16384;

// The picture's proportions, all in one place.
constexpr double kTilt = 0.5;         // ry / rx: the pie seen from 30 degrees above the table
constexpr double kDepth = 0.2;        // wall height / rx
constexpr double kTitleScale = 1.2;   // title size / label size
constexpr double kLinePitch = 1.3;    // label line distance / label size
constexpr double kMinPieShare = 0.2;  // labels never squeeze the pie below this part of the width
constexpr double kLeastTextSize = 7;  // pixels: smaller would not be read

Colour Shade(Colour c, double factor);

double Ascent(double size);
double Descent(double size);

inline Point OnEllipse(double cx, double cy, double rx, double ry, double angle) {
    return {cx + rx * std::cos(angle), cy + ry * std::sin(angle)};
}

struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;

    double Width() const { return right - left; }
    double Height() const { return bottom - top; }
    std::vector<Point> Corners() const { return {{left, top}, {right, top}, {right, bottom}, {left, bottom}}; }
    // Margins wider than the box leave a line in its middle, never a box turned inside out.
    Box Inset(double l, double t, double r, double b) const {
        Box inset{left + l, top + t, right - r, bottom - b};
        if (inset.left > inset.right) inset.left = inset.right = std::clamp((inset.left + inset.right) / 2, left, right);
        if (inset.top > inset.bottom) inset.top = inset.bottom = std::clamp((inset.top + inset.bottom) / 2, top, bottom);
        return inset;
    }
};

// Measures, shortens and shapes every text with one shaper, so that the room the layout gives a
// text is the width its glyphs are drawn at.
class Typesetter {
public:
    explicit Typesetter(const text::TextShaper& shaper) : shaper_(shaper) {}

    double Width(std::string_view text, double size, bool bold) const { return Whole(text, size, bold).width; }

    // The text shaped whole (its first kLongestText bytes).
    text::ShapedText Whole(std::string_view text, double size, bool bold) const;

    // The whole text where it fits into maxWidth, else its longest start that fits followed by an
    // ellipsis (and the end from keepSuffixFrom on, kept whole). `cut`: the text is itself only
    // the start of something, so an ellipsis follows it in any case. Nothing (an empty text)
    // where not even one character and the ellipsis fit: an ellipsis alone tells nothing.
    text::ShapedText Fit(std::string_view text, double maxWidth, double size, bool bold,
                         std::size_t keepSuffixFrom = text::kNoSuffix, bool cut = false) const;

    // The label as wide as `maxWidth` allows, its start shortened first. Where that leaves the
    // start no room, the start alone with an ellipsis for what is missing: a "(p%)" is never cut
    // in two. Nothing where not even its first character and an ellipsis fit. `whole`: the label
    // shaped already (Whole), which is the answer where it fits.
    text::ShapedText FitLabel(std::string_view label, double maxWidth, double size, const text::ShapedText& whole) const;

    // A scene text of `shaped`, its anchor at x and its middle at centreY.
    static Text Make(text::ShapedText shaped, double x, double centreY, Anchor anchor, Colour colour);

private:
    const text::TextShaper& shaper_;
};

// Fills (layout_fills.cpp).
void AddPolygon(Scene& scene, const std::vector<Point>& polygon, Colour colour, std::uint8_t alpha = 255);
bool IsOpaque(const std::vector<AreaFill::Stop>& stops);
// Paints `box` with a fill: gradients and stripes as bands of solid colour.
void AddArea(Scene& scene, const Box& box, const AreaFill& fill);

// The legend (layout_legend.cpp): lays it out inside `area` at its position, and returns what it
// leaves of the area.
Box AddLegend(Scene& scene, const Typesetter& type, const ChartDescription& chart, Box area, double margin, double size,
              bool withPie);

// The pie (layout_pie.cpp).
struct Pie {
    double cx, cy, rx, ry, depth, lineWidth;

    Point Rim(double angle) const { return OnEllipse(cx, cy, rx, ry, angle); }
    PathStep TopArc(double from, double to) const {
        return {PathStep::Kind::Arc, {}, cx, cy, rx, ry, from, to};
    }
    PathStep BottomArc(double from, double to) const {
        return {PathStep::Kind::Arc, {}, cx, cy + depth, rx, ry, from, to};
    }
};

struct Slice {
    std::size_t entry;
    double start, end;  // radians, clockwise on screen from 3 o'clock
    double share;
    Colour colour;

    double Mid() const { return (start + end) / 2; }
    // Labels stand beside the half of the pie their slice's middle is on.
    bool OnRight() const { return std::cos(Mid()) >= 0; }
};

// The entries with a positive value, each with its share of their sum, from the start angle on.
std::vector<Slice> SlicesOf(const std::vector<ChartEntry>& entries, double startAngle);

// Draws the pie's slices (`slices`, of the first series) or, with `rings`, one ring per series;
// a grey disc where there is no slice. `flat`: no wall.
void AddPie(Scene& scene, const Pie& pie, const ChartDescription& chart, const std::vector<Slice>& slices, bool flat,
            bool rings);

// The pie and its labels (layout_labels.cpp): the pie in `area` with its labels beside it, each
// tied to its slice by a leader line that crosses no other.
void AddPieAndLabels(Scene& scene, const Typesetter& type, const ChartDescription& chart, const Box& area, double margin,
                     double pictureSize, bool belowTitle);

}  // namespace pollvane::chart::layout
