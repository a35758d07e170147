#pragma once

// What the chart fuzzers check on any scene the layout makes: every text inside the canvas, in
// the box its committed widths need and apart from the others; every shape and leader line inside
// the canvas too, and no two leaders crossing; and the image map.

#include <algorithm>
#include <cmath>
#include <vector>

#include "chart/image_map.h"
#include "chart/image_map_reader.h"
#include "chart/layout.h"
#include "chart/scene.h"
#include "chart/scene_ink.h"
#include "chart/text/text_shaper.h"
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
        Check(text->shaped && std::abs(text->right - text->left - text->shaped->width) < kSceneSlack,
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
// sweep, and half its stroke around them. No two leader lines cross.
inline void CheckInk(const chart::Scene& scene) {
    Check(!testing::LinesCross(scene), "no two leader lines cross");
    constexpr double kTurn = 6.28318530717958647692;
    for (const auto& item : scene.items) {
        if (const auto* shape = std::get_if<chart::Shape>(&item))
            for (const auto& step : shape->path)
                if (step.kind == chart::PathStep::Kind::Arc)
                    Check(std::max(step.startAngle, step.endAngle) - std::min(step.startAngle, step.endAngle) <=
                              kTurn + kSceneSlack,
                          "an arc turns at most once");
        const auto [points, reach] = testing::InkOf(item);
        for (const auto& p : points)
            Check(p.x - reach >= -kSceneSlack && p.y - reach >= -kSceneSlack && p.x + reach <= scene.width + kSceneSlack &&
                      p.y + reach <= scene.height + kSceneSlack,
                  "every shape and line lies inside the canvas");
    }
}

// The image map of any scene is JSON of the map's form, read back strictly: one shape per area
// of the scene, named by its numbers, each coordinate a pixel of the picture, and a bounded
// number of points whatever the picture's size.
inline void CheckImageMap(const chart::Scene& scene) {
    const auto shapes = testing::ReadImageMap(chart::WriteImageMap(scene));
    Check(shapes.has_value(), "the image map is JSON of the map's form");
    Check(shapes->size() == scene.areas.size(), "one shape per area");
    for (std::size_t i = 0; i < shapes->size(); ++i) {
        const auto& shape = (*shapes)[i];
        const auto& area = scene.areas[i];
        const bool slice = area.kind == chart::MapArea::Kind::Slice;
        Check(shape.type == (slice ? "POLY" : "RECT"), "slices are polygons, the rest rectangles");
        Check(slice ? shape.coords.size() % 2 == 0 && shape.coords.size() <= 2 * (2 * 128 + 8) : shape.coords.size() == 4,
              "a polygon has pairs of coordinates, bounded; a rectangle four");
        if (!slice) Check(shape.coords[0] <= shape.coords[2] && shape.coords[1] <= shape.coords[3], "a rectangle is not inside out");
        for (std::size_t k = 0; k < shape.coords.size(); ++k)
            Check(shape.coords[k] >= 0 && shape.coords[k] < (k % 2 == 0 ? scene.width : scene.height),
                  "every coordinate is a pixel of the picture");
        const std::string entry = std::to_string(area.entry);
        const std::string name = slice ? "pie" + std::to_string(area.series) + "_" + entry
                                 : area.kind == chart::MapArea::Kind::Legend ? "legend" + entry
                                 : area.kind == chart::MapArea::Kind::Label  ? "label0_" + entry
                                                                             : "title";
        Check(shape.name == name, "each shape is named by its numbers");
    }
}

}  // namespace pollvane::fuzz
