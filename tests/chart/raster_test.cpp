// Our shape rasteriser against cairo, which draws the same scenes with its exact coverage. The
// texts are taken out of the scenes: they are the fonts' business, not the rasteriser's.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "chart/cairo_painter.h"
#include "chart/layout.h"
#include "chart/raster.h"

namespace pollvane::chart {
namespace {

constexpr double kPi = 3.14159265358979323846;

Scene WithoutTexts(Scene scene) {
    std::vector<Item> kept;
    for (Item& item : scene.items)
        if (!std::holds_alternative<Text>(item)) kept.push_back(std::move(item));
    scene.items = std::move(kept);
    return scene;
}

// Pixels as blue, green, red rows, top down.
struct Pixels {
    int width = 0, height = 0;
    std::vector<unsigned char> bytes;
    const unsigned char* At(int x, int y) const { return &bytes[(std::size_t(y) * width + x) * 3]; }
};

Pixels OfCairo(const Scene& scene) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, scene.width, scene.height);
    cairo_t* cr = cairo_create(surface);
    PaintScene(cr, scene);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    Pixels pixels{scene.width, scene.height, std::vector<unsigned char>(std::size_t(scene.width) * scene.height * 3)};
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < scene.height; ++y)
        for (int x = 0; x < scene.width; ++x) {
            const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + 4 * x);
            unsigned char* out = &pixels.bytes[(std::size_t(y) * scene.width + x) * 3];
            out[0] = pixel & 0xFF, out[1] = (pixel >> 8) & 0xFF, out[2] = (pixel >> 16) & 0xFF;
        }
    cairo_surface_destroy(surface);
    return pixels;
}

Pixels OfRaster(const Scene& scene, int left, int top, int width, int height, bool bottomUp = false) {
    Pixels pixels{width, height, std::vector<unsigned char>(std::size_t(width) * height * 3, 0x5A)};
    Canvas canvas{pixels.bytes.data(), std::ptrdiff_t{3} * width, left, top, width, height};
    if (bottomUp) canvas.pixels += canvas.stride * (height - 1), canvas.stride = -canvas.stride;
    PaintShapes(scene, canvas);
    if (bottomUp) {
        Pixels flipped = pixels;
        for (int y = 0; y < height; ++y)
            std::copy_n(pixels.At(0, height - 1 - y), 3 * width, &flipped.bytes[std::size_t(y) * width * 3]);
        return flipped;
    }
    return pixels;
}

Pixels OfRaster(const Scene& scene) { return OfRaster(scene, 0, 0, scene.width, scene.height); }

struct Difference {
    double mean = 0;  // per channel
    int worst = 0;
};

Difference Compare(const Pixels& a, const Pixels& b, int left = 0, int top = 0) {
    Difference difference;
    long long sum = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            for (int k = 0; k < 3; ++k) {
                const int d = std::abs(a.At(left + x, top + y)[k] - b.At(x, y)[k]);
                sum += d;
                difference.worst = std::max(difference.worst, d);
            }
        }
    difference.mean = double(sum) / (3.0 * b.width * b.height);
    return difference;
}

SurveyRecord Survey(std::int32_t width, std::int32_t height, std::vector<std::pair<std::string, int>> answers = {}) {
    SurveyRecord survey;
    survey.sizeX = width, survey.sizeY = height;
    if (!answers.empty()) {
        for (std::size_t slot = 0; slot < 5; ++slot) {
            survey.answers[slot] = slot < answers.size() ? answers[slot].first : "";
            survey.percents[slot] = slot < answers.size() ? answers[slot].second : 0;
        }
    }
    return survey;
}

// Edges agree to a fraction of a pixel's coverage. Where they differ at all, it is cairo's box
// filter against our distance ramp along strokes: a few levels, at most a quarter of the range
// on a pixel. Measured: means 0.01 to 0.14, and 1.3 for the 16 x 16 picture, which is all edges.
TEST(Raster, AgreesWithCairoOnEveryShapeOfThePie) {
    const struct {
        const char* name;
        SurveyRecord survey;
        double mean;
    } cases[] = {
        {"default", Survey(600, 200), 0.25},
        {"small", Survey(160, 90), 0.25},
        {"tiny", Survey(16, 16), 2},
        {"four ways", Survey(800, 300, {{"North", 10}, {"South", 20}, {"East", 30}, {"West", 40}}), 0.25},
        {"one slice", Survey(300, 200, {{"All", 100}}), 0.25},
        {"no slice", Survey(300, 200, {{"Nobody", 0}}), 0.25},
        {"thin slivers", Survey(900, 400, {{"a", 1}, {"b", 1}, {"c", 1000}, {"d", 1}, {"e", 1}}), 0.25},
        {"large, thick lines", Survey(3000, 2000), 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene scene = WithoutTexts(LayOutChart(c.survey));
        const Difference difference = Compare(OfCairo(scene), OfRaster(scene));
        EXPECT_LE(difference.mean, c.mean);
        EXPECT_LE(difference.worst, 64);
    }
}

// Hand-made outlines that the layout never makes: shapes that run far outside the canvas, a
// self-crossing star and a shape with a hole (both under the non-zero rule), a flat ellipse, a
// line of one point and a thick open line with its flush ends.
TEST(Raster, AgreesWithCairoOnShapesBeyondTheLayout) {
    Scene scene;
    scene.width = 200, scene.height = 150;
    const auto to = [](PathStep::Kind kind, double x, double y) { return PathStep{kind, {x, y}}; };
    using K = PathStep::Kind;
    Shape huge;  // covers the canvas from far outside, its edges crossing every side
    huge.path = {to(K::MoveTo, -1e5, 75.3), to(K::LineTo, 100.2, -1e5), to(K::LineTo, 1e5, 75.7),
                 to(K::LineTo, 100, 1e5)};
    huge.fill.colour = {200, 220, 240};
    Shape star;  // a pentagram: its centre is wound twice, and still filled once
    star.path.push_back(to(K::MoveTo, 60, 10));
    for (int i = 1; i <= 5; ++i)
        star.path.push_back(to(K::LineTo, 60 + 45 * std::sin(i * 4 * kPi / 5), 55 - 45 * std::cos(i * 4 * kPi / 5)));
    star.fill.colour = {200, 30, 30};
    star.stroke = {0, 0, 0};
    star.strokeWidth = 1.5;
    Shape ring;  // two circles the same way round: non-zero fills the middle too
    ring.path = {PathStep{K::Arc, {}, 150, 60, 40, 40, 0, 2 * kPi}, to(K::MoveTo, 170, 60),
                 PathStep{K::Arc, {}, 150, 60, 20, 20, 0, -2 * kPi}};
    ring.fill = {{}, true, 110, 190, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    Shape flat;
    flat.path = {PathStep{K::Arc, {}, 100, 130, 60, 0, 0, kPi}};
    flat.stroke = {0, 0, 200};
    flat.strokeWidth = 2;
    scene.items = {huge, star, ring, flat, Line{{{10, 140}}, {0, 0, 0}, 3},
                   Line{{{20.5, 100.25}, {60.75, 120.5}, {90, 100}}, {40, 40, 40}, 6}};
    const Difference difference = Compare(OfCairo(scene), OfRaster(scene));
    EXPECT_LE(difference.mean, 0.5);
    EXPECT_LE(difference.worst, 64);
}

// Coordinates far outside any picture (no layout makes them, a painter must still take them):
// the parts inside the canvas come out as they should, and nothing is converted to int outside
// its range (the sanitizers' float-cast-overflow check watches that).
TEST(Raster, ClampsFarCoordinatesInsteadOfOverflowing) {
    static constexpr Colour kInk{10, 120, 200};
    using K = PathStep::Kind;
    const auto polygon = [](std::vector<Point> points) {
        Shape shape;
        for (const auto& p : points) shape.path.push_back({shape.path.empty() ? K::MoveTo : K::LineTo, p});
        shape.fill.colour = kInk;
        return Item{shape};
    };
    const struct {
        const char* name;
        Item item;
        std::vector<std::pair<int, int>> inked, clear;  // pixels that show the ink, and that do not
    } cases[] = {
        // Triangles whose far vertex narrows them by far less than a pixel over the canvas.
        {"a vertex far below", polygon({{-10, -10}, {210, -10}, {100, 3e9}}), {{0, 0}, {199, 149}, {100, 75}, {0, 149}}, {}},
        {"a vertex far above", polygon({{-10, 160}, {210, 160}, {100, -3e9}}), {{0, 0}, {199, 149}, {100, 75}, {0, 149}}, {}},
        {"a vertex far right", polygon({{-10, -10}, {-10, 160}, {3e9, 75}}), {{0, 0}, {199, 149}, {100, 75}, {0, 149}}, {}},
        {"a vertex far left", polygon({{210, -10}, {210, 160}, {-3e9, 75}}), {{0, 0}, {199, 149}, {100, 75}, {0, 149}}, {}},
        {"a line to far below", Line{{{100.5, 75}, {100.5, 3e9}}, kInk, 3}, {{100, 76}, {100, 149}}, {{100, 10}, {110, 140}}},
        {"a line from far above", Line{{{40.5, -3e9}, {40.5, 20}}, kInk, 3}, {{40, 0}, {40, 19}}, {{40, 60}, {50, 10}}},
        // Beyond every limit: only that nothing breaks.
        {"an arc of a huge radius", [] {
             Shape shape;
             shape.path = {PathStep{K::Arc, {}, 100, 75, 1e300, 1e300, 0, 2 * kPi}};
             shape.fill.colour = shape.stroke = kInk;
             shape.strokeWidth = 2;
             return Item{shape};
         }(), {}, {}},
        {"an infinite vertex", polygon({{0, 0}, {HUGE_VAL, 75}, {0, 150}}), {}, {}},
        {"a vertex that is not a number", polygon({{0, 0}, {std::nan(""), 75}, {200, 150}}), {}, {}},
        {"an infinitely wide line", Line{{{10, 10}, {190, 140}}, kInk, HUGE_VAL}, {}, {}},
        {"a line far away", Line{{{-3e9, -3e9}, {3e9, -3e9}}, kInk, 3e9}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.width = 200, scene.height = 150;
        scene.items = {c.item};
        for (const auto& [left, top] : {std::pair{0, 0}, std::pair{-50, 100}}) {
            const Pixels pixels = OfRaster(scene, left, top, 200, 150);
            const auto at = [&](int x, int y) {
                const unsigned char* p = pixels.At(x - left, y - top);
                return Colour{p[2], p[1], p[0]};
            };
            for (const auto& [x, y] : c.inked) {
                if (x - left >= 200 || y - top >= 150 || x < left || y < top) continue;
                EXPECT_TRUE(at(x, y) == kInk) << "at " << x << "," << y << " of the part from " << left << "," << top;
            }
            for (const auto& [x, y] : c.clear) {
                if (x - left >= 200 || y - top >= 150 || x < left || y < top) continue;
                EXPECT_TRUE(at(x, y) == scene.background) << "at " << x << "," << y << " of the part from " << left
                                                          << "," << top;
            }
        }
    }
}

// The dialog paints only what it shows; each part must be the whole picture's pixels.
TEST(Raster, PaintsAnyPartAsItIsInTheWhole) {
    const Scene scene = WithoutTexts(LayOutChart(Survey(1200, 900)));
    const Pixels whole = OfRaster(scene);
    const struct {
        int left, top, width, height;
    } parts[] = {{0, 0, 1200, 900}, {317, 211, 401, 263}, {1199, 899, 1, 1}, {0, 450, 1200, 7}, {600, 0, 3, 900}};
    for (const auto& part : parts) {
        for (const bool bottomUp : {false, true}) {
            SCOPED_TRACE(std::to_string(part.left) + "," + std::to_string(part.top) + (bottomUp ? " bottom up" : ""));
            const Difference difference =
                Compare(whole, OfRaster(scene, part.left, part.top, part.width, part.height, bottomUp), part.left,
                        part.top);
            EXPECT_LE(difference.worst, 1);
        }
    }
}

}  // namespace
}  // namespace pollvane::chart
