#include "chart/image_map.h"

#include <algorithm>
#include <cmath>

namespace pollvane::chart {
namespace {

constexpr double kPi = 3.14159265358979323846;
// An arc's chords stay this close to it, in pixels: below the rounding to whole pixels.
constexpr double kFlatness = 0.25;
// However large the pie, a full turn takes no more points than this: a page's <area> stays short.
constexpr double kMostSegmentsPerTurn = 128;

// A coordinate as a pixel of the picture: the nearest, and never one outside it.
int Pixel(double value, int size) {
    if (!std::isfinite(value)) return 0;
    return static_cast<int>(std::lround(std::clamp(value, 0.0, double(std::max(size, 1) - 1))));
}

int PixelDown(double value, int size) { return Pixel(std::isfinite(value) ? std::floor(value) : value, size); }
int PixelUp(double value, int size) { return Pixel(std::isfinite(value) ? std::ceil(value) - 1 : value, size); }

// The outline's points: lines as they are, each arc as chords from its start to its end.
std::vector<Point> Flatten(const std::vector<PathStep>& outline) {
    std::vector<Point> points;
    for (const auto& step : outline) {
        if (step.kind != PathStep::Kind::Arc) {
            points.push_back(step.to);
            continue;
        }
        const double sweep = std::abs(step.endAngle - step.startAngle);
        const double radius = std::max(std::abs(step.rx), std::abs(step.ry));
        // The chord of an angle a on a circle of radius r stays r (1 - cos(a / 2)) from it.
        double segments = 1;
        if (radius > kFlatness && std::isfinite(sweep)) {
            const double angle = 2 * std::acos(1 - kFlatness / radius);
            const double most = std::max(1.0, std::ceil(kMostSegmentsPerTurn * std::min(sweep, 2 * kPi) / (2 * kPi)));
            segments = std::clamp(std::ceil(sweep / angle), 1.0, most);
        }
        const int count = static_cast<int>(std::max(1.0, segments));
        for (int i = 0; i <= count; ++i) {
            const double t = step.startAngle + (step.endAngle - step.startAngle) * double(i) / count;
            points.push_back({step.cx + step.rx * std::cos(t), step.cy + step.ry * std::sin(t)});
        }
    }
    return points;
}

std::string NameOf(const MapArea& area) {
    switch (area.kind) {
        case MapArea::Kind::Slice: return "pie" + std::to_string(area.series) + "_" + std::to_string(area.entry);
        case MapArea::Kind::Legend: return "legend" + std::to_string(area.entry);
        case MapArea::Kind::Label: return "label0_" + std::to_string(area.entry);
        case MapArea::Kind::Title: return "title";
    }
    return "title";
}

}  // namespace

std::vector<MapShape> MapShapes(const Scene& scene) {
    std::vector<MapShape> shapes;
    shapes.reserve(scene.areas.size());
    for (const auto& area : scene.areas) {
        MapShape shape{NameOf(area), MapShape::Type::Rect, {}};
        if (area.kind == MapArea::Kind::Slice) {
            shape.type = MapShape::Type::Poly;
            for (const auto& point : Flatten(area.outline)) {
                const int x = Pixel(point.x, scene.width), y = Pixel(point.y, scene.height);
                // Chords shorter than a pixel round onto one point: it is given once.
                const auto n = shape.coords.size();
                if (n >= 2 && shape.coords[n - 2] == x && shape.coords[n - 1] == y) continue;
                shape.coords.push_back(x);
                shape.coords.push_back(y);
            }
            // The outline is closed: its last point back on its first says nothing.
            const auto n = shape.coords.size();
            if (n >= 6 && shape.coords[0] == shape.coords[n - 2] && shape.coords[1] == shape.coords[n - 1]) shape.coords.resize(n - 2);
        } else {
            const int left = PixelDown(area.left, scene.width), top = PixelDown(area.top, scene.height);
            shape.coords = {left, top, std::max(left, PixelUp(area.right, scene.width)),
                            std::max(top, PixelUp(area.bottom, scene.height))};
        }
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

std::string WriteImageMap(const Scene& scene) {
    std::string json = "{\"chartshape\":[";
    bool first = true;
    for (const auto& shape : MapShapes(scene)) {
        json += first ? "\n" : ",\n";
        first = false;
        json += "{\"name\":\"" + shape.name + "\",\"type\":\"";
        json += shape.type == MapShape::Type::Poly ? "POLY" : "RECT";
        json += "\",\"coords\":[";
        for (std::size_t i = 0; i < shape.coords.size(); ++i) {
            if (i > 0) json += ',';
            json += std::to_string(shape.coords[i]);
        }
        json += "]}";
    }
    json += "\n]}\n";
    return json;
}

std::string AreaText(const ChartDescription& chart, const MapArea& area) {
    const bool labelled = area.series == 0 && area.entry < chart.labels.size() && !chart.labels[area.entry].empty();
    const std::string label = labelled ? chart.labels[area.entry] : "Slice " + std::to_string(area.entry + 1);
    return label + ": " + std::to_string(std::lround(area.share * 100)) + "%";
}

}  // namespace pollvane::chart
