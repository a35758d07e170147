#include "chart/layout_parts.h"

namespace pollvane::chart::layout {

namespace {

// The parts of the sweep from start to end that lie in front, where the wall shows: angles 0 to
// pi, and the same a turn or two on, where a rotated pie's angles run.
std::vector<std::pair<double, double>> FrontParts(double start, double end) {
    std::vector<std::pair<double, double>> parts;
    if (!(start < end)) return parts;
    for (double turn = std::floor(start / (2 * kPi)) * 2 * kPi; turn < end; turn += 2 * kPi) {
        const double from = std::max(start, turn), to = std::min(end, turn + kPi);
        if (from < to) parts.emplace_back(from, to);
    }
    return parts;
}

// The wall is lit from the front, so it darkens towards both sides.
void AddWallPart(Scene& scene, const Pie& pie, double start, double end, Colour colour) {
    Shape wall;
    wall.path = {{PathStep::Kind::MoveTo, pie.Rim(start)}, pie.TopArc(start, end), pie.BottomArc(end, start)};
    wall.fill = {Shade(colour, 0.7), true, pie.cx - pie.rx, pie.cx + pie.rx,
                 Shade(colour, 0.45), Shade(colour, 0.8), Shade(colour, 0.45)};
    wall.stroke = Shade(colour, 0.4);
    wall.strokeWidth = pie.lineWidth;
    scene.items.emplace_back(std::move(wall));
}

void AddWall(Scene& scene, const Pie& pie, double start, double end, Colour colour) {
    for (const auto& [from, to] : FrontParts(start, end)) AddWallPart(scene, pie, from, to, colour);
}

// What a reader points at on a slice: its top and, on a tilted pie, the wall in front of it, as
// one outline along the rim that drops to the wall's bottom edge wherever the wall shows.
void AddSliceArea(Scene& scene, const Pie& pie, const Slice& slice, std::size_t series, bool whole, bool flat) {
    MapArea area{MapArea::Kind::Slice, series, slice.entry, {}, 0, 0, 0, 0, slice.share};
    auto& outline = area.outline;
    if (whole) outline.push_back({PathStep::Kind::MoveTo, pie.Rim(slice.start)});
    else outline.push_back({PathStep::Kind::MoveTo, {pie.cx, pie.cy}});
    double along = slice.start;
    if (!flat)
        for (const auto& [from, to] : FrontParts(slice.start, slice.end)) {
            if (from > along) outline.push_back(pie.TopArc(along, from));
            outline.push_back({PathStep::Kind::LineTo, pie.Rim(from)});
            outline.push_back(pie.BottomArc(from, to));
            outline.push_back({PathStep::Kind::LineTo, pie.Rim(to)});
            along = to;
        }
    if (along < slice.end) outline.push_back(pie.TopArc(along, slice.end));
    scene.areas.push_back(std::move(area));
}

void AddTop(Scene& scene, const Pie& pie, double start, double end, Colour colour, bool whole) {
    Shape top;
    // A slice that is the whole pie has no edge from the centre.
    if (whole) top.path = {{PathStep::Kind::MoveTo, pie.Rim(start)}, pie.TopArc(start, end)};
    else top.path = {{PathStep::Kind::MoveTo, {pie.cx, pie.cy}}, pie.TopArc(start, end)};
    top.fill.colour = colour;
    top.stroke = Shade(colour, 0.6);
    top.strokeWidth = pie.lineWidth;
    scene.items.emplace_back(std::move(top));
}

// Concentric rings, one per series from the inside out, flat, each slice a part of its ring.
void AddRings(Scene& scene, const Pie& pie, const ChartDescription& chart) {
    const double rings = double(chart.series.size());
    for (std::size_t i = 0; i < chart.series.size(); ++i) {
        const Pie inner{pie.cx, pie.cy, pie.rx * double(i) / rings, pie.ry * double(i) / rings, 0, pie.lineWidth};
        const Pie outer{pie.cx, pie.cy, pie.rx * double(i + 1) / rings, pie.ry * double(i + 1) / rings, 0, pie.lineWidth};
        auto slices = SlicesOf(chart.series[i], chart.startAngle);
        const bool empty = slices.empty();
        if (empty) slices.push_back({0, -kPi / 2, 3 * kPi / 2, 1, kEmptyPieColour});
        for (const auto& slice : slices) {
            Shape ring;
            ring.path = {{PathStep::Kind::MoveTo, outer.Rim(slice.start)}, outer.TopArc(slice.start, slice.end)};
            if (i == 0) ring.path.push_back({PathStep::Kind::LineTo, {pie.cx, pie.cy}});
            else ring.path.push_back(inner.TopArc(slice.end, slice.start));
            ring.fill.colour = slice.colour;
            ring.stroke = Shade(slice.colour, 0.6);
            ring.strokeWidth = pie.lineWidth;
            // The grey ring of a series with no slice stands for no value.
            if (!empty) scene.areas.push_back({MapArea::Kind::Slice, i, slice.entry, ring.path, 0, 0, 0, 0, slice.share});
            scene.items.emplace_back(std::move(ring));
        }
    }
}

}  // namespace

Colour Shade(Colour c, double factor) {
    const auto scale = [factor](std::uint8_t v) { return static_cast<std::uint8_t>(v * factor + 0.5); };
    return {scale(c.r), scale(c.g), scale(c.b)};
}

// The entries with a positive value, each with its share of their sum, from the start angle on.
std::vector<Slice> SlicesOf(const std::vector<ChartEntry>& entries, double startAngle) {
    double total = 0;
    for (const auto& entry : entries)
        if (entry.value && *entry.value > 0) total += *entry.value;
    std::vector<Slice> slices;
    double before = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (!entries[k].value || !(*entries[k].value > 0)) continue;
        const double value = *entries[k].value;
        const auto turn = [total, startAngle](double part) { return startAngle + 2 * kPi * part / total; };
        slices.push_back({k, turn(before), turn(before + value), value / total, entries[k].colour});
        before += value;
    }
    return slices;
}

void AddPie(Scene& scene, const Pie& pie, const ChartDescription& chart, const std::vector<Slice>& slices, bool flat,
            bool rings) {
    if (rings) {
        AddRings(scene, pie, chart);
    } else {
        if (slices.empty()) {
            if (!flat) AddWall(scene, pie, 0, kPi, kEmptyPieColour);
            AddTop(scene, pie, -kPi / 2, 3 * kPi / 2, kEmptyPieColour, true);
        }
        if (!flat)
            for (const auto& slice : slices) AddWall(scene, pie, slice.start, slice.end, slice.colour);
        for (const auto& slice : slices) AddTop(scene, pie, slice.start, slice.end, slice.colour, slices.size() == 1);
        for (const auto& slice : slices) AddSliceArea(scene, pie, slice, 0, slices.size() == 1, flat);
    }
}

}  // namespace pollvane::chart::layout
