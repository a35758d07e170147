// The cairo painter, probed on the PNG it writes, read back with cairo itself.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "chart/decoded_png.h"
#include "chart/layout.h"
#include "chart/png.h"

namespace pollvane::chart {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr Colour kWhite{255, 255, 255};
constexpr Colour kRed{255, 0, 0};
constexpr Colour kGreen{0, 255, 0};
constexpr Colour kBlue{0, 0, 255};
constexpr Colour kBlack{0, 0, 0};

// A decoded PNG, and where its ink is.
class Picture : public testing::DecodedPng {
public:
    using DecodedPng::DecodedPng;
    // The leftmost and rightmost columns with ink (anything far from white) between two rows.
    std::optional<std::pair<int, int>> InkColumns(int top, int bottom) const {
        std::optional<std::pair<int, int>> columns;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < Width(); ++x) {
                if (At(x, y).r > 128) continue;
                if (!columns) columns.emplace(x, x);
                columns->first = std::min(columns->first, x);
                columns->second = std::max(columns->second, x);
            }
        return columns;
    }
};

// Each channel within `tolerance` of the expected one.
::testing::AssertionResult Near(Colour actual, Colour expected, int tolerance = 0) {
    const auto off = [tolerance](int a, int b) { return std::abs(a - b) > tolerance; };
    if (!off(actual.r, expected.r) && !off(actual.g, expected.g) && !off(actual.b, expected.b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour (" << int{actual.r} << ", " << int{actual.g} << ", "
                                         << int{actual.b} << "), expected (" << int{expected.r} << ", "
                                         << int{expected.g} << ", " << int{expected.b} << ")";
}

PathStep MoveTo(double x, double y) { return {PathStep::Kind::MoveTo, {x, y}}; }
PathStep LineTo(double x, double y) { return {PathStep::Kind::LineTo, {x, y}}; }
PathStep Arc(double cx, double cy, double rx, double ry, double start, double end) {
    PathStep step;
    step.kind = PathStep::Kind::Arc;
    step.cx = cx, step.cy = cy, step.rx = rx, step.ry = ry, step.startAngle = start, step.endAngle = end;
    return step;
}
Shape Box(double x0, double y0, double x1, double y1, Colour colour) {
    Shape shape;
    shape.path = {MoveTo(x0, y0), LineTo(x1, y0), LineTo(x1, y1), LineTo(x0, y1)};
    shape.fill.colour = colour;
    return shape;
}

// Shapes of every kind at known places on a 400 x 100 canvas.
Scene ShapesScene() {
    Scene scene;
    scene.width = 400;
    scene.height = 100;
    scene.items.push_back(Box(10, 10, 40, 40, kRed));

    // The top right quarter of an ellipse (angles grow clockwise), and the bottom left one drawn
    // with falling angles (counter-clockwise).
    Shape wedge;
    wedge.path = {MoveTo(100, 50), Arc(100, 50, 40, 30, -kPi / 2, 0)};
    wedge.fill.colour = kBlue;
    scene.items.push_back(wedge);
    wedge.path = {MoveTo(100, 50), Arc(100, 50, 40, 30, kPi, kPi / 2)};
    wedge.fill.colour = kGreen;
    scene.items.push_back(wedge);

    Shape wall = Box(200, 10, 300, 40, {});
    wall.fill.gradient = true;
    wall.fill.x0 = 200, wall.fill.x1 = 300;
    wall.fill.left = kRed, wall.fill.middle = kGreen, wall.fill.right = kBlue;
    scene.items.push_back(wall);

    Shape framed = Box(320, 10, 380, 60, kGreen);
    framed.stroke = kBlack;
    framed.strokeWidth = 6;
    scene.items.push_back(framed);

    Line leader;
    leader.points = {{200, 70}, {300, 70}, {300, 90}};
    leader.width = 3;
    leader.colour = kRed;
    scene.items.push_back(leader);
    return scene;
}

TEST(CairoPainter, WritesAnRgbPngOfTheSceneSize) {
    const auto png = RenderPng(ShapesScene());
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    const auto byteAt = [&png](std::size_t i) { return static_cast<unsigned char>(png[i]); };
    EXPECT_EQ((byteAt(16) << 24 | byteAt(17) << 16 | byteAt(18) << 8 | byteAt(19)), 400);
    EXPECT_EQ((byteAt(20) << 24 | byteAt(21) << 16 | byteAt(22) << 8 | byteAt(23)), 100);
    EXPECT_EQ(byteAt(24), 8);  // bits a channel
    EXPECT_EQ(byteAt(25), 2);  // RGB, no alpha
}

TEST(CairoPainter, SeeThroughPicturesKeepTheirAlpha) {
    // A background with alpha 0, a half see-through red box on it, and a picture faded to a
    // quarter: RGBA, and each pixel's alpha as painted (cairo keeps it premultiplied).
    struct Reader {
        std::string_view rest;
        static cairo_status_t Read(void* closure, unsigned char* data, unsigned int length) {
            auto& rest = static_cast<Reader*>(closure)->rest;
            if (rest.size() < length) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, rest.data(), length);
            rest.remove_prefix(length);
            return CAIRO_STATUS_SUCCESS;
        }
    };
    const auto alphaAt = [](const std::string& png, int x, int y) {
        Reader reader{png};
        std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
            cairo_image_surface_create_from_png_stream(&Reader::Read, &reader), cairo_surface_destroy);
        const auto* row = cairo_image_surface_get_data(surface.get()) + y * cairo_image_surface_get_stride(surface.get());
        std::uint32_t pixel;
        std::memcpy(&pixel, row + 4 * x, 4);
        return static_cast<int>(pixel >> 24);
    };
    Scene scene;
    scene.width = 40;
    scene.height = 20;
    scene.backgroundAlpha = 0;
    auto box = Box(20, 0, 40, 20, kRed);
    box.fill.alpha = 128;
    scene.items.emplace_back(box);
    // An opaque pixel of a picture with alpha stays opaque, whatever its colour.
    scene.items.emplace_back(Box(10, 0, 20, 20, Colour{0x33, 0x66, 0xcc}));
    auto png = RenderPng(scene);
    EXPECT_EQ(static_cast<unsigned char>(png[25]), 6);  // RGB with alpha
    EXPECT_EQ(alphaAt(png, 5, 10), 0);
    EXPECT_EQ(alphaAt(png, 15, 10), 255);
    EXPECT_NEAR(alphaAt(png, 30, 10), 128, 1);
    scene.backgroundAlpha = 255;
    scene.opacity = 64;
    png = RenderPng(scene);
    EXPECT_NEAR(alphaAt(png, 5, 10), 64, 1);
    EXPECT_NEAR(alphaAt(png, 30, 10), 64, 1);
}

TEST(CairoPainter, PaintsShapesWhereTheSceneHasThem) {
    const Picture picture(RenderPng(ShapesScene()));
    ASSERT_TRUE(picture.Ok());
    const struct {
        const char* what;
        int x, y;
        Colour colour;
        int tolerance;
    } probes[] = {
        {"top left corner", 0, 0, kWhite, 0},
        {"bottom right corner", 399, 99, kWhite, 0},
        {"box", 25, 25, kRed, 0},
        {"beside the box", 45, 25, kWhite, 0},
        {"clockwise quarter", 115, 40, kBlue, 0},
        {"not the top left quarter", 85, 40, kWhite, 0},
        {"counter-clockwise quarter", 85, 60, kGreen, 0},
        {"not the bottom right quarter", 115, 60, kWhite, 0},
        {"gradient, left edge", 201, 25, kRed, 8},
        {"gradient, middle", 250, 25, kGreen, 8},
        {"gradient, right edge", 299, 25, kBlue, 8},
        {"stroke on the edge", 320, 35, kBlack, 0},
        {"fill inside the stroke", 350, 35, kGreen, 0},
        {"leader line", 250, 70, kRed, 0},
        {"its bend", 300, 80, kRed, 0},
        {"beside the leader line", 250, 75, kWhite, 0},
    };
    for (const auto& probe : probes)
        EXPECT_TRUE(Near(picture.At(probe.x, probe.y), probe.colour, probe.tolerance)) << probe.what;
}

TEST(CairoPainter, SmoothsEdges) {
    const Picture picture(RenderPng(ShapesScene()));
    ASSERT_TRUE(picture.Ok());
    // Along a row across the curved edge of the blue quarter some pixel is part blue, part white.
    bool blended = false;
    for (int x = 100; x < 145; ++x) {
        const auto c = picture.At(x, 30);
        blended = blended || (c.r > 0 && c.r < 255 && c.b == 255);
    }
    EXPECT_TRUE(blended);
}

// A line of text at x = 200 in the middle of a 400 x 80 canvas.
Scene TextScene(Anchor anchor, const std::string& text = "HOH", bool bold = false) {
    Scene scene;
    scene.width = 400;
    scene.height = 80;
    Text line;
    line.text = text;
    line.x = 200;
    line.baseline = 55;
    line.anchor = anchor;
    line.size = 40;
    line.bold = bold;
    line.colour = kBlack;
    scene.items.push_back(line);
    return scene;
}

TEST(CairoPainter, AnchorsTextsAndDrawsThemWithTheWidthsOfTheTable) {
    for (const bool bold : {false, true}) {
        const auto ink = [bold](Anchor anchor) {
            const Picture picture(RenderPng(TextScene(anchor, "HOH", bold)));
            EXPECT_TRUE(picture.Ok());
            return picture.InkColumns(0, 80).value_or(std::pair{-1000, -1000});
        };
        const auto [startLeft, startRight] = ink(Anchor::Start);
        const auto [middleLeft, middleRight] = ink(Anchor::Middle);
        const auto [endLeft, endRight] = ink(Anchor::End);
        SCOPED_TRACE(bold ? "bold" : "regular");
        // "HOH" has side bearings of a few pixels at 40 px.
        EXPECT_GE(startLeft, 200);
        EXPECT_LE(startLeft, 206);
        EXPECT_LE(endRight, 200);
        EXPECT_GE(endRight, 194);
        EXPECT_NEAR((middleLeft + middleRight) / 2.0, 200, 1.5);
        // Start and End lie one advance width apart: that of Liberation Sans, which the layout's
        // table holds. Another font that fontconfig might have substituted would be wider or
        // narrower.
        EXPECT_NEAR(startLeft - endLeft, TextWidth("HOH", 40, bold), 1.0);
    }
}

TEST(CairoPainter, DrawsUtf8Texts) {
    // "€" (0x80 in Windows-1252) is one glyph as wide as the table says.
    const Picture picture(RenderPng(TextScene(Anchor::Start, "\xE2\x82\xAC")));
    ASSERT_TRUE(picture.Ok());
    const auto columns = picture.InkColumns(0, 80);
    ASSERT_TRUE(columns);
    EXPECT_LE(columns->second - columns->first + 1, TextWidth("\x80", 40, false));
    EXPECT_GT(columns->second - columns->first + 1, TextWidth("\x80", 40, false) / 2);
}

TEST(CairoPainter, DefaultChartHasWhiteCornersAndEverySliceColour) {
    const Picture picture(RenderPng(LayOutChart(SurveyRecord{})));
    ASSERT_TRUE(picture.Ok());
    ASSERT_EQ(picture.Width(), 600);
    ASSERT_EQ(picture.Height(), 200);
    for (const auto& [x, y] : {std::pair{0, 0}, {599, 0}, {0, 199}, {599, 199}})
        EXPECT_TRUE(Near(picture.At(x, y), kWhite)) << x << ", " << y;
    std::set<std::tuple<int, int, int>> colours;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 600; ++x) {
            const auto c = picture.At(x, y);
            colours.emplace(c.r, c.g, c.b);
        }
    for (const auto& slice : kSliceColours)
        EXPECT_EQ(colours.count({slice.r, slice.g, slice.b}), 1u) << int{slice.r} << ", " << int{slice.g};
}

TEST(CairoPainter, RefusesACanvasCairoCannotHave) {
    Scene scene;
    scene.width = -1;
    scene.height = 10;
    EXPECT_THROW(RenderPng(scene), std::runtime_error);
}

}  // namespace
}  // namespace pollvane::chart
