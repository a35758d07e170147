// The image map (chof=json), read back strictly and held against the PNG drawn from the same
// scene: a point inside a slice's polygon is a point of that slice, a legend entry's rectangle
// holds its swatch, labels and the title hold their ink, and every coordinate is in the picture.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "chart/decoded_png.h"
#include "chart/image_map.h"
#include "chart/image_map_reader.h"
#include "chart/layout.h"
#include "chart/link_form.h"
#include "chart/png.h"

namespace pollvane::chart {
namespace {

using testing::ReadImageMap;
using testing::ReadShape;

using Picture = testing::DecodedPng;

// Formats a colour as (r, g, b) for failure messages.
std::string Shown(Colour c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// Inclusive per channel: with tolerance 2, (10,10,10) and (12,8,10) match, but a difference of 3
// in any one channel does not.
bool Near(Colour a, Colour b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The colour itself or a darker shade of it (the tilted pie's wall and its edges): each channel
// the same part of the colour's.
bool IsShadeOf(Colour actual, Colour colour) {
    const int brightest = std::max({colour.r, colour.g, colour.b});
    // Black has no brightest channel to scale by, so it falls back to a near match.
    if (brightest == 0) return Near(actual, colour, 3);
    // The ratio comes from the colour's brightest channel. For colour (200,100,0) and actual
    // (100,50,0), part is 0.5, and each channel must lie within 4 of part times the colour's: 100,
    // 50 and 0 all do.
    const int channel = colour.r == brightest ? actual.r : colour.g == brightest ? actual.g : actual.b;
    const double part = double(channel) / brightest;
    // Darker than 35% of the colour, or brighter than the colour beyond rounding, is refused.
    if (part < 0.35 || part > 1.01) return false;
    const auto off = [part](int a, int c) { return std::abs(a - part * c) > 4; };
    return !off(actual.r, colour.r) && !off(actual.g, colour.g) && !off(actual.b, colour.b);
}

// Projects the point onto the segment, with t clamped to [0,1] so that an end is the nearest point
// past it; a zero-length segment measures to its one point. For (5,3) and the segment from (0,0)
// to (10,0), t is 0.5 and the distance is 3.
double DistanceToSegment(double x, double y, double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0, dy = y1 - y0, length = dx * dx + dy * dy;
    const double t = length > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / length, 0.0, 1.0) : 0;
    return std::hypot(x - x0 - t * dx, y - y0 - t * dy);
}

// Inside the polygon (even-odd) and at least `clearance` from its edges.
bool WellInside(const std::vector<std::int64_t>& c, double x, double y, double clearance) {
    // Coordinates alternate x and y, so n is the vertex count; j starts at the last vertex so that
    // the closing edge is tested too.
    const std::size_t n = c.size() / 2;
    bool inside = false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = double(c[2 * i]), yi = double(c[2 * i + 1]), xj = double(c[2 * j]), yj = double(c[2 * j + 1]);
        // Any edge closer than the clearance rejects the point at once.
        if (DistanceToSegment(x, y, xi, yi, xj, yj) < clearance) return false;
        // Even-odd rule: a ray to the right of the point toggles inside at each edge that
        // straddles its y. The half-open test counts a vertex on the ray once and skips horizontal
        // edges, so yj never equals yi in the division.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

// Near a leader line: its grey crosses the slices.
bool NearLine(const Scene& scene, double x, double y) {
    // Only Line items count. A point within half the stroke width plus 2 pixels of a segment is
    // near, which covers both the stroke and its anti-aliased edge.
    for (const auto& item : scene.items) {
        const auto* line = std::get_if<Line>(&item);
        if (!line) continue;
        for (std::size_t i = 1; i < line->points.size(); ++i) {
            const auto& a = line->points[i - 1];
            const auto& b = line->points[i];
            if (DistanceToSegment(x, y, a.x, a.y, b.x, b.y) < line->width / 2 + 2) return true;
        }
    }
    return false;
}

// The names the map must have for a chart: each drawn slice of each drawn series, by its ring and
// its value's place in chd.
std::set<std::string> SliceNames(const ChartDescription& chart) {
    std::set<std::string> names;
    // Every series is drawn only for concentric charts with more than one series; otherwise only
    // the first is, and none when there is no series at all.
    const bool rings = chart.kind == PieKind::Concentric && chart.series.size() > 1;
    // An entry with no value, or with a value not above zero, gets no name but keeps its index:
    // chd=t:5,_,0,7 names pie0_0 and pie0_3.
    for (std::size_t s = 0; s < (rings ? chart.series.size() : std::min<std::size_t>(1, chart.series.size())); ++s)
        for (std::size_t e = 0; e < chart.series[s].size(); ++e)
            if (chart.series[s][e].value && *chart.series[s][e].value > 0)
                names.insert("pie" + std::to_string(s) + "_" + std::to_string(e));
    return names;
}

struct MapCase {
    const char* query;
    // Legend shapes in the order the map lists them, which need not follow chdl's order; empty
    // when no legend areas are expected.
    std::vector<std::string> legendNames;  // in the order shown
};

// Flat, tilted and concentric pies, some turned with chp, with gaps, zeros and negatives in chd,
// and with titles, labels and legends in several places.
const MapCase kMapCases[] = {
    {"chs=360x240&cht=p&chd=t:10,20,30,40&chco=FF0000|00FF00|0000FF|FFFF00", {}},
    {"chs=500x300&cht=p&chd=t:5,3,2&chl=Alpha|Beta|Gamma&chtt=Two|lines&chdl=a|b|c", {"legend0", "legend1", "legend2"}},
    {"chs=500x300&cht=p3&chd=t:5,3,2,1&chl=a|b|c|d&chdl=one|two|three|four&chdlp=l",
     {"legend0", "legend1", "legend2", "legend3"}},
    {"chs=400x240&cht=p3&chp=4&chd=t:1,2,3&chdl=x|y|z&chdlp=t", {"legend0", "legend1", "legend2"}},
    {"chs=400x240&cht=p3&chp=-5&chd=t:1,2,3,4&chtt=Turned&chdl=x|y|z&chdlp=r|r", {"legend2", "legend1", "legend0"}},
    {"chs=400x400&cht=pc&chd=t:1,2,3|4,_,5|2,2&chdl=a|b|c&chdlp=b", {"legend0", "legend1", "legend2"}},
    {"chs=400x300&cht=p&chd=t:5,_,0,-3,7,8&chl=a|b|c|d|e|f&chdl=a||c&chdlp=bvs", {"legend0", "legend2"}},
    {"chs=400x300&cht=p&chd=t:3,4&chdl=a|b|c&chdlp=tv|2,0", {"legend2", "legend0"}},
    {"chs=300x200&cht=p&chd=t:5&chdl=only&chdlp=tv", {"legend0"}},
    {"chs=300x200&cht=p3&chd=t:5&chl=all", {}},
    {"chs=300x300&cht=p&chp=2.5&chd=t:1,1,1,1,1&chl=a|b|c|d|e&chtt=Rotated", {}},
    {"chs=600x300&cht=p3&chd=t:20,30,50&chl=Internet+Explorer|Firefox|Chrome&chtt=Browsers&chdl=IE|FF|Chrome&chdlp=bv",
     {"legend0", "legend1", "legend2"}},
};

TEST(ImageMap, MatchesThePictureOfTheSameLink) {
    for (const auto& c : kMapCases) {
        SCOPED_TRACE(c.query);
        const auto parsed = ParseChartQuery(c.query);
        ASSERT_TRUE(parsed.problems.empty());
        const auto& chart = parsed.chart;
        const Scene scene = LayOutChart(chart);
        std::string error;
        // The writer's output goes through the strict reader, so a malformed document stops here
        // with the reader's reason.
        const auto shapes = ReadImageMap(WriteImageMap(scene), &error);
        ASSERT_TRUE(shapes) << error;
        // The same scene is rendered, so every pixel check compares against exactly what the map
        // describes.
        const Picture picture(RenderPng(scene));
        ASSERT_TRUE(picture.Ok());

        std::set<std::string> slices;
        std::vector<std::string> legend;
        bool title = false;
        for (const auto& shape : *shapes) {
            SCOPED_TRACE(shape.name);
            // Even indexes are x, checked against the width, and odd ones are y, checked against
            // the height; each must lie in [0, size).
            for (std::size_t i = 0; i < shape.coords.size(); ++i)
                EXPECT_TRUE(shape.coords[i] >= 0 && shape.coords[i] < (i % 2 == 0 ? scene.width : scene.height))
                    << "coordinate " << i << " is " << shape.coords[i];
            if (shape.type == "RECT") {
                ASSERT_EQ(shape.coords.size(), 4u);
                EXPECT_LE(shape.coords[0], shape.coords[2]);
                EXPECT_LE(shape.coords[1], shape.coords[3]);
            }
            // rfind at position 0 tests only the prefix.
            if (shape.name.rfind("pie", 0) == 0) {
                ASSERT_EQ(shape.type, "POLY");
                ASSERT_GE(shape.coords.size(), 6u);
                ASSERT_EQ(shape.coords.size() % 2, 0u);
                slices.insert(shape.name);
                const auto underscore = shape.name.find('_');
                // The name is pie<series>_<entry>, so pie1_2 gives series 1 and entry 2, which
                // index the chart's series to find the slice colour.
                const auto series = std::stoul(shape.name.substr(3, underscore - 3));
                const auto entry = std::stoul(shape.name.substr(underscore + 1));
                const Colour colour = chart.series.at(series).at(entry).colour;
                // The bounding box starts inverted so that the first vertex sets it.
                std::int64_t left = scene.width, top = scene.height, right = 0, bottom = 0;
                for (std::size_t i = 0; i < shape.coords.size(); i += 2) {
                    left = std::min(left, shape.coords[i]), right = std::max(right, shape.coords[i]);
                    top = std::min(top, shape.coords[i + 1]), bottom = std::max(bottom, shape.coords[i + 1]);
                }
                int probed = 0;
                // Probes every second pixel across the box; only the pixels well inside the
                // polygon and clear of leader lines are checked.
                for (std::int64_t y = top; y <= bottom; y += 2)
                    for (std::int64_t x = left; x <= right; x += 2) {
                        // The pixel's centre, clear of the outline's rounding, its stroke and
                        // the anti-aliased edge.
                        if (!WellInside(shape.coords, double(x) + 0.5, double(y) + 0.5, 3) || NearLine(scene, double(x) + 0.5, double(y) + 0.5))
                            continue;
                        ++probed;
                        const Colour actual = picture.At(int(x), int(y));
                        // Tilted pies shade their walls, so any darker shade of the slice colour
                        // passes there; other kinds must match within 2.
                        if (chart.kind == PieKind::ThreeD)
                            ASSERT_TRUE(IsShadeOf(actual, colour)) << "at " << x << "," << y << ": " << Shown(actual)
                                                                    << " is no shade of " << Shown(colour);
                        else
                            ASSERT_TRUE(Near(actual, colour, 2)) << "at " << x << "," << y << ": " << Shown(actual)
                                                                 << ", not " << Shown(colour);
                    }
                // More than 20 probes are required, so a tiny or misplaced polygon cannot pass by
                // leaving nothing to test.
                EXPECT_GT(probed, 20) << "the polygon holds points of its slice";
            } else if (shape.name.rfind("legend", 0) == 0) {
                ASSERT_EQ(shape.type, "RECT");
                const auto k = legend.size();
                legend.push_back(shape.name);
                // The k-th legend shape in map order takes legendColours[k], or SliceColour(k)
                // once past that list.
                const Colour swatch = k < chart.legendColours.size() ? chart.legendColours[k] : SliceColour(k);
                // The swatch is inside the rectangle: its colour is there, and not just beyond.
                int inside = 0, around = 0;
                // Scans a 3-pixel border around the rectangle as well. Swatch-coloured pixels
                // inside count as inside and those in the border as around; the tolerance of 1
                // keeps anti-aliased edge pixels from counting.
                for (std::int64_t y = shape.coords[1] - 3; y <= shape.coords[3] + 3; ++y)
                    for (std::int64_t x = shape.coords[0] - 3; x <= shape.coords[2] + 3; ++x) {
                        if (x < 0 || y < 0 || x >= scene.width || y >= scene.height) continue;
                        if (!Near(picture.At(int(x), int(y)), swatch, 1)) continue;
                        const bool in = x >= shape.coords[0] && x <= shape.coords[2] && y >= shape.coords[1] && y <= shape.coords[3];
                        (in ? inside : around)++;
                    }
                EXPECT_GE(inside, 16) << "the rectangle holds the swatch " << Shown(swatch);
                EXPECT_EQ(around, 0) << "the swatch stays inside the rectangle";
                // Wider than tall, as the rectangle is when it spans the text beside the swatch.
                EXPECT_GT(shape.coords[2] - shape.coords[0], shape.coords[3] - shape.coords[1]) << "the text is beside the swatch";
            } else {
                ASSERT_EQ(shape.type, "RECT");
                const bool isTitle = shape.name == "title";
                EXPECT_TRUE(isTitle || shape.name.rfind("label0_", 0) == 0);
                if (isTitle) {
                    EXPECT_FALSE(title) << "one title area";
                    title = true;
                } else {
                    // "label0_" is seven characters, so the rest is the entry index. slices holds
                    // only the shapes read so far, so this check passes only when the map lists a
                    // slice before its label.
                    const auto entry = std::stoul(shape.name.substr(7));
                    EXPECT_TRUE(slices.count("pie0_" + std::to_string(entry)) && entry < chart.labels.size())
                        << "a label belongs to a drawn slice of the first series";
                }
                // Ink is any pixel whose brightest channel is below 160.
                int ink = 0;
                for (std::int64_t y = shape.coords[1]; y <= shape.coords[3]; ++y)
                    for (std::int64_t x = shape.coords[0]; x <= shape.coords[2]; ++x)
                        if (const Colour at = picture.At(int(x), int(y)); std::max({at.r, at.g, at.b}) < 160) ++ink;
                EXPECT_GE(ink, 3) << "the text is inside its rectangle";
            }
        }
        // After all shapes: exactly the expected slices, the legend names in order, and one title
        // area exactly when there are title lines.
        EXPECT_EQ(slices, SliceNames(chart));
        EXPECT_EQ(legend, c.legendNames);
        EXPECT_EQ(title, !chart.titleLines.empty());
    }
}

// A label's area names its value's place in chd, gaps and values without a slice counted.
TEST(ImageMap, LabelsAndSlicesKeepTheirNumbers) {
    // In chd=t:5,_,0,7,8 the gap and the zero draw nothing, yet entries 3 and 4 keep their places,
    // so the names skip 1 and 2.
    const auto scene = LayOutChart(ParseChartQuery("chs=500x300&cht=p&chd=t:5,_,0,7,8&chl=a|b|c|d|e").chart);
    const auto shapes = ReadImageMap(WriteImageMap(scene));
    ASSERT_TRUE(shapes);
    std::vector<std::string> names;
    for (const auto& shape : *shapes) names.push_back(shape.name);
    // Sorted, because the map's order is not what this test checks.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"label0_0", "label0_3", "label0_4", "pie0_0", "pie0_3", "pie0_4"}));
}

// The form itself, on areas made by hand: shapes in the scene's order, boxes widened to whole
// pixels, and whatever a scene holds (far outside, not a number) clamped into the picture.
TEST(ImageMap, WritesTheDocumentedForm) {
    Scene scene;
    scene.width = 100;
    scene.height = 50;
    // Series 1 and entry 2 give the name pie1_2.
    MapArea slice{MapArea::Kind::Slice, 1, 2, {}, 0, 0, 0, 0, 0.5};
    slice.outline = {{PathStep::Kind::MoveTo, {10.4, 10.6}}, {PathStep::Kind::LineTo, {200, 10}},
                     {PathStep::Kind::LineTo, {std::nan(""), -5}}};
    scene.areas = {slice,
                   {MapArea::Kind::Legend, 0, 3, {}, 1.5, 2.5, 9.2, 8, 0},
                   {MapArea::Kind::Label, 0, 4, {}, -10, 40, 20, 1e9, 0},
                   {MapArea::Kind::Title, 0, 0, {}, 30, 1, 30, 1, 0}};
    // The expected text rounds 10.4 to 10 and 10.6 to 11, clamps 200 to 99 and 1e9 to 49, turns
    // NaN and -5 into 0, writes the legend box 1.5,2.5,9.2,8 as 1,2,9,7, and keeps the empty title
    // box as it is.
    EXPECT_EQ(WriteImageMap(scene),
              "{\"chartshape\":[\n"
              "{\"name\":\"pie1_2\",\"type\":\"POLY\",\"coords\":[10,11,99,10,0,0]},\n"
              "{\"name\":\"legend3\",\"type\":\"RECT\",\"coords\":[1,2,9,7]},\n"
              "{\"name\":\"label0_4\",\"type\":\"RECT\",\"coords\":[0,40,19,49]},\n"
              "{\"name\":\"title\",\"type\":\"RECT\",\"coords\":[30,1,30,1]}\n"
              "]}\n");
    scene.areas.clear();
    // With no areas the array is empty, but its brackets and newlines stay.
    EXPECT_EQ(WriteImageMap(scene), "{\"chartshape\":[\n]}\n");
}

// However large the pie, a slice's outline has a bounded number of points, and a small one is
// still a polygon.
TEST(ImageMap, OutlinesHaveBoundedPoints) {
    // A 4000-pixel tilted pie, a 4000-pixel flat one, and a 16-pixel one with three slices.
    for (const char* query : {"chs=4000x4000&cht=p3&chd=t:1", "chs=4000x4000&cht=p&chd=t:1,1", "chs=16x16&cht=p&chd=t:1,1,1"}) {
        SCOPED_TRACE(query);
        const auto shapes = MapShapes(LayOutChart(ParseChartQuery(query).chart));
        ASSERT_FALSE(shapes.empty());
        for (const auto& shape : shapes) {
            // At most 2·128+8 points of two coordinates each, however large the radius, and at
            // least three points, so even a slice a few pixels wide is a polygon.
            EXPECT_LE(shape.coords.size(), 2u * (2 * 128 + 8));
            EXPECT_GE(shape.coords.size(), 6u);
        }
    }
}

TEST(ImageMap, AreaTextTellsLabelAndShare) {
    // The first label decodes to "Yes (60%)", and its own percentage stays plain text. The gap
    // draws no slice, so its label x is unused, and the unlabelled third entry is named Slice 3.
    // The shares are 1 and 3 of 4: 25% and 75%.
    const auto chart = ParseChartQuery("chs=300x200&chd=t:1,_,3&chl=Yes+%2860%25%29|x").chart;
    const auto scene = LayOutChart(chart);
    std::vector<std::string> texts;
    for (const auto& area : scene.areas)
        if (area.kind == MapArea::Kind::Slice) texts.push_back(AreaText(chart, area));
    EXPECT_EQ(texts, (std::vector<std::string>{"Yes (60%): 25%", "Slice 3: 75%"}));
}

}  // namespace
}  // namespace pollvane::chart
