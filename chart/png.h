#pragma once

#include <string>

#include "chart/scene.h"

namespace pollvane::chart {

// The scene as the bytes of an anti-aliased PNG file (RGB, 8 bits a channel). Drawn by the
// platform's painter: cairo with Liberation Sans on Linux, GDI+ with Arial on Windows. Throws
// std::runtime_error when the painter fails (out of memory included).
std::string RenderPng(const Scene& scene);

}  // namespace pollvane::chart
