#pragma once

#include <cstddef>

#include "chart/scene.h"

namespace pollvane::chart {

// A rectangle of the scene's pixels in memory: rows of blue, green, red bytes, as a DIB and GDI+
// keep 24-bit pixels. `pixels` is the top row; `stride` the bytes from one row to the one below,
// negative where the rows are stored bottom up.
struct Canvas {
    unsigned char* pixels = nullptr;
    std::ptrdiff_t stride = 0;
    int left = 0, top = 0;  // where the canvas's top left pixel is in the scene
    int width = 0, height = 0;
};

// Paints the scene's background, shapes and lines onto the canvas, anti-aliased, pixel centres at
// half-pixel positions as cairo has them. Fills are exact area coverage under the non-zero rule;
// strokes take their coverage from the distance to the line (round joins; open lines end square
// at their ends). Texts are left to the caller, who has the fonts. Any part of the scene may be
// painted: the pixels are the same as in the whole picture's canvas.
void PaintShapes(const Scene& scene, const Canvas& canvas);

}  // namespace pollvane::chart
