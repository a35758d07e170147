#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace pollvane::chart {

namespace text {
struct ShapedText;
}

// The chart picture as plain shapes and texts in paint order, computed once by the layout. A
// painter only walks it: it makes no layout decision of its own, so SVG, cairo and GDI+ draw the
// same picture. Coordinates are pixels, x to the right and y down, (0, 0) the canvas's top left.

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(Colour x, Colour y) { return x.r == y.r && x.g == y.g && x.b == y.b; }
    friend bool operator!=(Colour x, Colour y) { return !(x == y); }
};

struct Point {
    double x = 0, y = 0;
};

// One step of an outline. An arc runs along the ellipse (cx + rx cos t, cy + ry sin t) from
// startAngle to endAngle, in radians: clockwise on screen when endAngle is the larger, counter-
// clockwise otherwise, never more than one turn. Like cairo's arc, it is joined to the point
// before it by a straight line.
struct PathStep {
    enum class Kind { MoveTo, LineTo, Arc };
    Kind kind = Kind::MoveTo;
    Point to;  // MoveTo, LineTo
    double cx = 0, cy = 0, rx = 0, ry = 0, startAngle = 0, endAngle = 0;  // Arc
};

// The fill of a shape: one colour, or a horizontal gradient through three colours between x0 and
// x1 (left edge, middle, right edge) that gives the pie's wall its rounded look.
struct Fill {
    Colour colour;
    bool gradient = false;
    double x0 = 0, x1 = 0;
    Colour left, middle, right;
    std::uint8_t alpha = 255;  // of the plain colour: 255 opaque, 0 invisible
};

// A closed outline, filled and then stroked when strokeWidth > 0 (round joins).
struct Shape {
    std::vector<PathStep> path;
    Fill fill;
    Colour stroke;
    double strokeWidth = 0;
};

// An open polyline, stroked only: the leader lines.
struct Line {
    std::vector<Point> points;
    Colour colour;
    double width = 1;
};

enum class Anchor { Start, Middle, End };

// One line of text. `text` is UTF-8, already shortened by the layout; `x` is where the anchor
// stands and `baseline` the y of the baseline.
struct Text {
    std::string text;
    double x = 0, baseline = 0;
    Anchor anchor = Anchor::Start;
    double size = 12;  // em size in pixels
    bool bold = false;
    Colour colour;
    // The box the layout reserved for it, as wide as its shaped glyphs; inside the canvas.
    double left = 0, top = 0, right = 0, bottom = 0;
    // The text shaped (chart/text) by the shaper the layout measured with. A painter that can
    // draw that shaper's glyphs draws these, `anchor` placing their width; the others draw `text`.
    std::shared_ptr<const text::ShapedText> shaped = nullptr;
};

// Painted in order over the background.
using Item = std::variant<Shape, Line, Text>;

// A part of the picture a reader may point at, for image maps (chart/image_map.h): which slice,
// legend entry, label or title it is, and where. Numbers are the link's own: `entry` is the
// value's index in its series (absent values keep their numbers), `series` the ring of
// concentric rings (0 otherwise), a legend entry's `entry` its index in the link's legend list.
struct MapArea {
    enum class Kind { Slice, Legend, Label, Title };
    Kind kind = Kind::Slice;
    std::size_t series = 0, entry = 0;
    // Slice: its outline as drawn, closed, the visible wall of a tilted pie included.
    std::vector<PathStep> outline;
    // Legend, Label, Title: the box around what shows of it.
    double left = 0, top = 0, right = 0, bottom = 0;
    double share = 0;  // Slice: its part of its series' sum
};

struct Scene {
    int width = 0, height = 0;
    Colour background{255, 255, 255};
    // A picture with a see-through background or opacity below 255 is written with an alpha
    // channel; every other picture is opaque RGB.
    std::uint8_t backgroundAlpha = 255;
    std::uint8_t opacity = 255;  // of the whole picture, applied after everything is painted
    std::vector<Item> items;
    // What the picture shows, in words, for screen readers and search (UTF-8): the title's lines,
    // and one line per slice of the first series, "label: 35%" (its share, rounded).
    std::string title;
    std::vector<std::string> summary;
    // What the items show, in paint order; no painter reads it.
    std::vector<MapArea> areas;
};

}  // namespace pollvane::chart
