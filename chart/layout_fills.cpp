#include "chart/layout_parts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pollvane::chart::layout {

namespace {

// The part of a convex polygon where point . direction >= limit.
std::vector<Point> ClipBelow(const std::vector<Point>& polygon, Point direction, double limit) {
    std::vector<Point> kept;
    const auto along = [direction](Point p) { return p.x * direction.x + p.y * direction.y; };
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        const double da = along(a) - limit, db = along(b) - limit;
        if (da >= 0) kept.push_back(a);
        if ((da >= 0) != (db >= 0)) {
            const double t = da / (da - db);
            kept.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
        }
    }
    return kept;
}

Colour Mix(Colour a, Colour b, double t) {
    const auto mix = [t](std::uint8_t x, std::uint8_t y) { return static_cast<std::uint8_t>(std::lround(x + (y - x) * t)); };
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

// The colour and alpha of a gradient at offset t: between the stops around it, the first and
// the last beyond them.
AreaFill::Stop GradientAt(const std::vector<AreaFill::Stop>& stops, double t) {
    if (t <= stops.front().at) return stops.front();
    for (std::size_t i = 1; i < stops.size(); ++i)
        if (t <= stops[i].at) {
            const double span = stops[i].at - stops[i - 1].at;
            if (!(span > 0)) return stops[i];
            const double part = (t - stops[i - 1].at) / span;
            const auto alpha = std::lround(stops[i - 1].alpha + (stops[i].alpha - stops[i - 1].alpha) * part);
            return {Mix(stops[i - 1].colour, stops[i].colour, part), static_cast<std::uint8_t>(alpha), t};
        }
    return stops.back();
}

}  // namespace

void AddPolygon(Scene& scene, const std::vector<Point>& polygon, Colour colour, std::uint8_t alpha) {
    if (polygon.size() < 3) return;
    Shape shape;
    shape.path.push_back({PathStep::Kind::MoveTo, polygon.front()});
    for (std::size_t i = 1; i < polygon.size(); ++i) shape.path.push_back({PathStep::Kind::LineTo, polygon[i]});
    shape.fill.colour = colour;
    shape.fill.alpha = alpha;
    scene.items.emplace_back(std::move(shape));
}

bool IsOpaque(const std::vector<AreaFill::Stop>& stops) {
    return std::all_of(stops.begin(), stops.end(), [](const auto& stop) { return stop.alpha == 255; });
}

// Paints `box` with a fill. Gradients and stripes become bands of solid colour across the fill's
// direction, so every painter draws them with the shapes it already has. Each opaque gradient
// band runs to the far end and the next one covers it, so that no seam shows between neighbours;
// see-through bands must not pile up, and end where the next begins.
void AddArea(Scene& scene, const Box& box, const AreaFill& fill) {
    if (fill.stops.empty()) return;
    const auto rectangle = box.Corners();
    const auto& first = fill.stops.front();
    if (fill.kind == AreaFill::Kind::Solid) return AddPolygon(scene, rectangle, first.colour, first.alpha);
    // Angle 0 runs left to right, 90 bottom to top.
    const double radians = fill.angle * kPi / 180;
    const Point direction{std::cos(radians), -std::sin(radians)};
    double low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
    for (const auto& corner : rectangle) {
        const double along = corner.x * direction.x + corner.y * direction.y;
        low = std::min(low, along);
        high = std::max(high, along);
    }
    const double length = high - low;
    if (fill.kind == AreaFill::Kind::Gradient) {
        auto stops = fill.stops;
        std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
        constexpr double kBandPixels = 2;
        const int bands = std::clamp(static_cast<int>(std::ceil(length / kBandPixels)), 1, 1024);
        const bool opaque = IsOpaque(stops);
        for (int k = 0; k < bands; ++k) {
            const double start = double(k) / bands, end = double(k + 1) / bands;
            auto part = k == 0 ? rectangle : ClipBelow(rectangle, direction, low + length * start);
            if (!opaque && k + 1 < bands) part = ClipBelow(part, {-direction.x, -direction.y}, -(low + length * end));
            const auto colour = GradientAt(stops, start + 0.5 / bands);
            AddPolygon(scene, part, colour.colour, colour.alpha);
        }
        return;
    }
    // Stripes: each stop is a colour and its width as a part of the box's width, repeated;
    // stripes too thin for kMostStripes bands across the box are widened alike.
    double natural = 0;
    for (const auto& stop : fill.stops) natural += stop.at * box.Width();
    if (!(natural > 0)) return AddPolygon(scene, rectangle, first.colour, first.alpha);
    constexpr double kMostStripes = 2048;
    const double scale = std::max(1.0, length * double(fill.stops.size()) / (natural * kMostStripes));
    for (double start = low; start < high;)
        for (const auto& stop : fill.stops) {
            const double end = start + stop.at * box.Width() * scale;
            if (end > start)
                AddPolygon(scene, ClipBelow(ClipBelow(rectangle, direction, start), {-direction.x, -direction.y}, -end),
                           stop.colour, stop.alpha);
            start = end;
        }
}

}  // namespace pollvane::chart::layout
