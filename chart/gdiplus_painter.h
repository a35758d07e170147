#pragma once

#include <string>

#include "chart/scene.h"

namespace pollvane::chart {

// The Windows painter. Our own rasteriser (chart/raster.h) paints the shapes, anti-aliased, with
// pixel centres at half-pixel positions as cairo has them: Wine's GDI+ smooths no shapes, and
// a painter of our own costs a fraction of one that paints through GDI+. GDI+ draws the texts in
// Arial (where Arial is missing, in the system's generic sans serif), converted from the system's
// ANSI code page.
//
// The first call that draws a text or writes a PNG starts GDI+, which then stays until the
// process ends. Each call throws std::runtime_error when GDI+ fails, when it runs out of memory
// among other things. One thread at a time.

// The scene as a packed device-independent bitmap: the BITMAPINFOHEADER of a 24-bit bottom-up
// bitmap followed by its pixel rows, each padded to 4 bytes. It is what the clipboard's CF_DIB
// holds and what SetDIBitsToDevice draws.
std::string RenderDib(const Scene& scene);

// The part of the picture from (left, top), width x height pixels, as RenderDib would have it:
// what a window shows of a picture too large for it.
std::string RenderDib(const Scene& scene, int left, int top, int width, int height);

// A packed DIB as RenderDib makes it, as the bytes of a PNG file (RGB, 8 bits a channel).
std::string PngFromDib(const std::string& dib);

// RenderPng of chart/png.h is PngFromDib(RenderDib(scene)).

}  // namespace pollvane::chart
