#pragma once

// Where a scene's shapes and lines put ink, for the layout's tests and the chart fuzzers alike:
// both check that nothing is painted outside the canvas.

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

#include "chart/scene.h"

namespace pollvane::testing {

// The points that bound an item's ink, each to be widened by `reach` (half its stroke): every
// point of a line or a path, and each arc's ends and its extremes within its sweep. A text has none.
struct Ink {
    std::vector<chart::Point> points;
    double reach = 0;
};

inline Ink InkOf(const chart::Item& item) {
    constexpr double kQuarter = 1.57079632679489661923;
    Ink ink;
    if (const auto* line = std::get_if<chart::Line>(&item)) {
        ink.reach = line->width / 2;
        ink.points = line->points;
    } else if (const auto* shape = std::get_if<chart::Shape>(&item)) {
        ink.reach = shape->strokeWidth / 2;
        for (const auto& step : shape->path) {
            if (step.kind != chart::PathStep::Kind::Arc) {
                ink.points.push_back(step.to);
                continue;
            }
            const auto at = [&step](double t) {
                return chart::Point{step.cx + step.rx * std::cos(t), step.cy + step.ry * std::sin(t)};
            };
            const double lo = std::min(step.startAngle, step.endAngle), hi = std::max(step.startAngle, step.endAngle);
            ink.points.push_back(at(lo));
            ink.points.push_back(at(hi));
            for (double t = std::ceil(lo / kQuarter) * kQuarter; t < hi; t += kQuarter) ink.points.push_back(at(t));
        }
    }
    return ink;
}

}  // namespace pollvane::testing
