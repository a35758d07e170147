#pragma once

// What the chart fuzzers check on any scene the layout makes: every text inside the canvas, in
// the box its committed widths need and apart from the others; every shape and leader line inside
// the canvas too.

#include <cmath>
#include <vector>

#include "chart/layout.h"
#include "chart/scene.h"
#include "fuzz/fuzz_support.h"

namespace pollvane::fuzz {

// Room for rounding in the layout's arithmetic; far below a pixel.
inline constexpr double kSceneSlack = 1e-6;

inline std::vector<const chart::Text*> TextsOf(const chart::Scene& scene) {
    std::vector<const chart::Text*> texts;
    for (const auto& item : scene.items)
        if (const auto* text = std::get_if<chart::Text>(&item)) texts.push_back(text);
    return texts;
}

inline void CheckTexts(const chart::Scene& scene, const std::vector<const chart::Text*>& texts) {
    for (const auto* text : texts) {
        Check(!text->text.empty(), "no empty text is drawn");
        Check(text->left >= -kSceneSlack && text->top >= -kSceneSlack && text->right <= scene.width + kSceneSlack &&
                  text->bottom <= scene.height + kSceneSlack,
              "every text lies inside the canvas");
        // The box is exactly what the committed widths need, so the text cannot be longer than
        // the canvas allows: its length is bounded by the size, not by the survey.
        Check(std::abs(text->right - text->left - chart::TextWidth(text->text, text->size, text->bold)) < kSceneSlack,
              "a text's box is as wide as the text");
        Check(text->top < text->baseline && text->baseline < text->bottom, "the baseline lies inside the box");
    }
    for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            const auto& a = *texts[i];
            const auto& b = *texts[j];
            const bool apart = a.right <= b.left + kSceneSlack || b.right <= a.left + kSceneSlack ||
                               a.bottom <= b.top + kSceneSlack || b.bottom <= a.top + kSceneSlack;
            Check(apart, "no two texts overlap");
        }
}

// Every shape and leader line inks only the canvas: its points, each arc's extremes within its
// sweep, and half its stroke around them.
inline void CheckInk(const chart::Scene& scene) {
    constexpr double kQuarter = 1.57079632679489661923;
    for (const auto& item : scene.items) {
        double reach = 0;
        std::vector<chart::Point> points;
        if (const auto* line = std::get_if<chart::Line>(&item)) {
            reach = line->width / 2;
            points = line->points;
        } else if (const auto* shape = std::get_if<chart::Shape>(&item)) {
            reach = shape->strokeWidth / 2;
            for (const auto& step : shape->path) {
                if (step.kind != chart::PathStep::Kind::Arc) {
                    points.push_back(step.to);
                    continue;
                }
                const auto at = [&step](double t) {
                    return chart::Point{step.cx + step.rx * std::cos(t), step.cy + step.ry * std::sin(t)};
                };
                const double lo = std::min(step.startAngle, step.endAngle), hi = std::max(step.startAngle, step.endAngle);
                Check(hi - lo <= 4 * kQuarter + kSceneSlack, "an arc turns at most once");
                points.push_back(at(lo));
                points.push_back(at(hi));
                for (double t = std::ceil(lo / kQuarter) * kQuarter; t < hi; t += kQuarter) points.push_back(at(t));
            }
        }
        for (const auto& p : points)
            Check(p.x - reach >= -kSceneSlack && p.y - reach >= -kSceneSlack && p.x + reach <= scene.width + kSceneSlack &&
                      p.y + reach <= scene.height + kSceneSlack,
                  "every shape and line lies inside the canvas");
    }
}

}  // namespace pollvane::fuzz
