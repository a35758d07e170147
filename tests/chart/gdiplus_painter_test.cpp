// The GDI+ painter, on small scenes made by hand: pixel probes of its bitmap, and the PNG file.
#include "chart/gdiplus_painter.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chart/dib_probe.h"
#include "chart/font_widths.h"
#include "chart/layout.h"
#include "chart/png.h"

namespace pollvane::chart {
namespace {

using testkit::DibPixel;

constexpr double kPi = 3.14159265358979323846;
constexpr Colour kWhite{255, 255, 255}, kRed{220, 20, 30}, kGreen{20, 200, 40}, kBlue{30, 40, 210}, kBlack{0, 0, 0};

Fill SolidFill(Colour colour) {
    Fill fill;
    fill.colour = colour;
    return fill;
}

Shape Rectangle(double left, double top, double right, double bottom, Fill fill) {
    Shape shape;
    shape.path = {{PathStep::Kind::MoveTo, {left, top}},
                  {PathStep::Kind::LineTo, {right, top}},
                  {PathStep::Kind::LineTo, {right, bottom}},
                  {PathStep::Kind::LineTo, {left, bottom}}};
    shape.fill = fill;
    return shape;
}

// A slice as the layout makes them: from the centre out along an arc and back.
Shape Slice(double cx, double cy, double rx, double ry, double from, double to, Colour colour) {
    Shape shape;
    PathStep arc;
    arc.kind = PathStep::Kind::Arc;
    arc.cx = cx, arc.cy = cy, arc.rx = rx, arc.ry = ry, arc.startAngle = from, arc.endAngle = to;
    shape.path = {{PathStep::Kind::MoveTo, {cx, cy}}, arc};
    shape.fill.colour = colour;
    return shape;
}

int Distance(Colour a, Colour b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

struct Probe {
    const char* name;
    int x, y;
    Colour expected;
    int tolerance;
};

void ExpectProbes(const std::string& dib, const Probe* begin, const Probe* end) {
    for (const Probe* probe = begin; probe != end; ++probe) {
        const Colour seen = DibPixel(dib, probe->x, probe->y);
        EXPECT_LE(Distance(seen, probe->expected), probe->tolerance)
            << probe->name << " at " << probe->x << "," << probe->y << ": " << int(seen.r) << " " << int(seen.g)
            << " " << int(seen.b);
    }
}

TEST(GdiplusPainter, FillsShapesAndSlicesWherePathsAndArcsRun) {
    Scene scene;
    scene.width = 120, scene.height = 80;
    scene.items.push_back(Rectangle(10, 10, 50, 30, SolidFill(kRed)));
    // A quarter from 12 o'clock clockwise to 3 o'clock, on a tilted ellipse.
    scene.items.push_back(Slice(80, 50, 30, 20, -kPi / 2, 0, kBlue));
    // The rest of the turn the other way round: counter-clockwise from 12 o'clock to 3 o'clock.
    scene.items.push_back(Slice(80, 50, 30, 20, -kPi / 2, -2 * kPi, kGreen));
    const std::string dib = RenderDib(scene);

    const Probe probes[] = {
        {"inside the rectangle", 30, 20, kRed, 0},
        {"left of the rectangle", 5, 20, kWhite, 0},
        {"below the rectangle", 30, 35, kWhite, 0},
        {"inside the quarter, upper right", 92, 42, kBlue, 0},
        {"the other three quarters, lower left", 68, 58, kGreen, 0},
        {"the other three quarters, upper left", 68, 42, kGreen, 0},
        {"outside the ellipse", 110, 30, kWhite, 0},
        {"canvas corner", 0, 0, kWhite, 0},
        {"canvas far corner", 119, 79, kWhite, 0},
    };
    ExpectProbes(dib, std::begin(probes), std::end(probes));

    // Anti-aliased: the rectangle's edge at x = 50 runs between pixels; the arc's does not, and
    // gets blended pixels somewhere along it.
    EXPECT_EQ(DibPixel(dib, 49, 20), kRed);
    EXPECT_EQ(DibPixel(dib, 50, 20), kWhite);
    int blended = 0;
    for (int x = 50; x < 115; ++x) {
        const Colour c = DibPixel(dib, x, 36);
        blended += !(c == kWhite) && !(c == kBlue) && !(c == kGreen);
    }
    EXPECT_GT(blended, 0);
}

TEST(GdiplusPainter, RunsGradientsThroughTheirThreeColoursAndKeepsTheEdgeColours) {
    Scene scene;
    scene.width = 200, scene.height = 20;
    Fill fill;
    fill.gradient = true;
    fill.x0 = 0, fill.x1 = 200;
    fill.left = kRed, fill.middle = kGreen, fill.right = kBlue;
    scene.items.push_back(Rectangle(0, 0, 200, 20, fill));
    const std::string dib = RenderDib(scene);
    const Probe probes[] = {
        {"left edge", 0, 10, kRed, 4},
        {"middle", 100, 10, kGreen, 4},
        {"right edge", 199, 10, kBlue, 4},
    };
    ExpectProbes(dib, std::begin(probes), std::end(probes));
}

TEST(GdiplusPainter, StrokesOutlinesAndLines) {
    Scene scene;
    scene.width = 60, scene.height = 60;
    Shape box = Rectangle(10, 10, 50, 50, SolidFill(kWhite));
    box.stroke = kBlack;
    box.strokeWidth = 2;
    scene.items.push_back(box);
    Line line;
    line.points = {{10, 30}, {50, 30}};
    line.colour = kRed;
    line.width = 2;
    scene.items.push_back(line);
    const std::string dib = RenderDib(scene);
    const Probe probes[] = {
        {"outline, left side", 10, 20, kBlack, 0},
        {"outline, bottom side", 30, 49, kBlack, 0},
        {"inside", 20, 20, kWhite, 0},
        {"the line", 30, 30, kRed, 0},
        {"beside the line", 30, 33, kWhite, 0},
    };
    ExpectProbes(dib, std::begin(probes), std::end(probes));
}

// The box of ink that a text left, or an empty box when there is none.
RECT InkOf(const std::string& dib, int width, int height, Colour background) {
    RECT ink{width, height, 0, 0};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (DibPixel(dib, x, y) == background) continue;
            ink.left = std::min<LONG>(ink.left, x), ink.top = std::min<LONG>(ink.top, y);
            ink.right = std::max<LONG>(ink.right, x + 1), ink.bottom = std::max<LONG>(ink.bottom, y + 1);
        }
    }
    return ink;
}

struct TextCase {
    const char* name;
    Anchor anchor;
    double x;
    std::string text;
    double width;  // as the layout reckons it, from the advance widths at 16 pixels
};

TEST(GdiplusPainter, DrawsTextsOnTheirBaselineAtTheirAnchor) {
    const TextCase cases[] = {
        {"start", Anchor::Start, 20, "Hello", 36.4},
        {"middle", Anchor::Middle, 100, "Hello", 36.4},
        {"end", Anchor::End, 180, "Hello", 36.4},
        {"Windows-1252 letters", Anchor::Middle, 100, "\xC4\xD6\xDC \x80", 48.0},
        {"control bytes", Anchor::Middle, 100, std::string("a\tb\nc\0d", 7), 70.2},
    };
    for (const auto& row : cases) {
        Scene scene;
        scene.width = 200, scene.height = 40;
        Text text;
        text.text = row.text;
        text.x = row.x, text.baseline = 30, text.anchor = row.anchor, text.size = 16, text.colour = kBlack;
        text.left = row.anchor == Anchor::Start ? row.x : row.anchor == Anchor::Middle ? row.x - row.width / 2 : row.x - row.width;
        text.right = text.left + row.width, text.top = 30 - 15, text.bottom = 30 + 4;
        scene.items.push_back(text);
        const std::string dib = RenderDib(scene);
        const RECT ink = InkOf(dib, scene.width, scene.height, kWhite);
        ASSERT_LT(ink.left, ink.right) << row.name << ": some ink";
        EXPECT_LE(ink.bottom, 30 + 1) << row.name << ": nothing below the baseline";
        EXPECT_GE(ink.top, 30 - 16) << row.name << ": no higher than the em size";
        // Glyphs keep a pixel or two of side bearing inside their advance.
        const double inkAnchor = row.anchor == Anchor::Start    ? ink.left
                                 : row.anchor == Anchor::Middle ? (ink.left + ink.right) / 2.0
                                                                : ink.right;
        EXPECT_NEAR(inkAnchor, row.x, 2.5) << row.name;
        EXPECT_NEAR(ink.right - ink.left, row.width, 4) << row.name << ": Arial's widths";
    }
}

TEST(GdiplusPainter, DrawsBoldTextsHeavier) {
    auto inkCount = [](bool bold) {
        Scene scene;
        scene.width = 120, scene.height = 30;
        Text text;
        text.text = "Pollvane";
        text.x = 5, text.baseline = 22, text.size = 16, text.bold = bold, text.colour = kBlack;
        text.left = 5, text.right = 5 + TextWidth(text.text, 16, bold), text.top = 7, text.bottom = 26;
        scene.items.push_back(text);
        const std::string dib = RenderDib(scene);
        int dark = 0;
        for (int y = 0; y < scene.height; ++y)
            for (int x = 0; x < scene.width; ++x) dark += DibPixel(dib, x, y).r < 128;
        return dark;
    };
    EXPECT_GT(inkCount(true), inkCount(false) * 5 / 4);
}

// Each text is drawn over only its box and a margin. The glyphs that reach furthest out of their
// advances and the font's ascent and descent (accented capitals, descenders, overhanging side
// bearings) must come out as they do when the box is the whole canvas: nothing cut off.
TEST(GdiplusPainter, DrawsEveryGlyphWholeWithinTheMarginAroundItsBox) {
    for (const double size : {7.0, 16.0, 28.0, 60.0}) {
        for (const bool bold : {false, true}) {
            Scene scene;
            scene.width = 700, scene.height = 160;
            Text text;
            text.text = "\xC5\xC7\xCA\xD1 jfy\xFE_\xC6W\xBE";  // ÅÇÊÑ jfyþ_ÆW¾
            text.x = 100, text.baseline = 100, text.size = size, text.bold = bold, text.colour = kBlack;
            text.left = 0, text.right = scene.width, text.top = 0, text.bottom = scene.height;
            scene.items = {text};
            const std::string whole = RenderDib(scene);
            text.left = 100, text.right = 100 + TextWidth(text.text, size, bold);
            text.top = 100 - size * kFontMetrics.ascent / kFontMetrics.unitsPerEm;
            text.bottom = 100 + size * kFontMetrics.descent / kFontMetrics.unitsPerEm;
            scene.items = {text};
            const std::string boxed = RenderDib(scene);
            int worst = 0;
            for (int y = 0; y < scene.height; ++y)
                for (int x = 0; x < scene.width; ++x)
                    worst = std::max(worst, Distance(DibPixel(whole, x, y), DibPixel(boxed, x, y)));
            EXPECT_LE(worst, 2) << size << (bold ? " bold" : "");
        }
    }
}

TEST(GdiplusPainter, WritesTheBitmapAsAnRgbPngFile) {
    Scene scene;
    scene.width = 33, scene.height = 17;  // rows that need padding in the bitmap
    scene.background = kGreen;
    const std::string dib = RenderDib(scene);
    BITMAPINFOHEADER header;
    ASSERT_GE(dib.size(), sizeof header);
    std::memcpy(&header, dib.data(), sizeof header);
    EXPECT_EQ(header.biWidth, 33);
    EXPECT_EQ(header.biHeight, 17);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(dib.size(), sizeof header + 100u * 17u);  // 33 * 3 = 99, padded to 100

    const std::string png = RenderPng(scene);
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(png[at])) << 24 | std::uint32_t(std::uint8_t(png[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(png[at + 2])) << 8 | std::uint8_t(png[at + 3]);
    };
    EXPECT_EQ(u32(16), 33u);
    EXPECT_EQ(u32(20), 17u);
    EXPECT_EQ(int(png[24]), 8) << "bits a channel";
    EXPECT_EQ(int(png[25]), 2) << "RGB";
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
}

TEST(GdiplusPainter, RefusesWhatIsNoPicture) {
    EXPECT_THROW(RenderDib(Scene{}), std::runtime_error);
    EXPECT_THROW(PngFromDib("short"), std::runtime_error);
    std::string lying(sizeof(BITMAPINFOHEADER), '\0');
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header, header.biWidth = 4000, header.biHeight = 4000, header.biBitCount = 24;
    std::memcpy(lying.data(), &header, sizeof header);
    EXPECT_THROW(PngFromDib(lying), std::runtime_error) << "a header with no pixels behind it";
}

}  // namespace
}  // namespace pollvane::chart

namespace pollvane::chart {
namespace {

// The default survey's picture as the layout makes it: each slice shows its colour.
TEST(GdiplusPainter, PaintsEachSliceOfTheDefaultSurveyInItsColour) {
    const Scene scene = LayOutChart(SurveyRecord{});
    const std::string dib = RenderDib(scene);
    int slices = 0;
    for (const Item& item : scene.items) {
        const auto* shape = std::get_if<Shape>(&item);
        if (!shape || shape->fill.gradient || shape->path.size() < 2 || shape->path[1].kind != PathStep::Kind::Arc)
            continue;
        const PathStep& arc = shape->path[1];
        const double mid = (arc.startAngle + arc.endAngle) / 2;
        const int x = static_cast<int>(arc.cx + 0.6 * arc.rx * std::cos(mid));
        const int y = static_cast<int>(arc.cy + 0.6 * arc.ry * std::sin(mid));
        EXPECT_EQ(DibPixel(dib, x, y), shape->fill.colour) << "slice " << slices << " at " << x << "," << y;
        ++slices;
    }
    EXPECT_EQ(slices, 5);
}

}  // namespace
}  // namespace pollvane::chart
