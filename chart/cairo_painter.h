#pragma once

#include <cairo.h>

#include "chart/scene.h"

namespace pollvane::chart {

// Paints `scene` with `cr`, from its background up, anti-aliased, texts in Liberation Sans. The
// caller owns the surface; RenderPng (chart/png.h) paints into an image surface of the scene's
// size. Errors stay in cr's status, as cairo keeps them.
void PaintScene(cairo_t* cr, const Scene& scene);

// The font family of every text the painter draws.
inline constexpr const char* kCairoFontFamily = "Liberation Sans";

}  // namespace pollvane::chart
