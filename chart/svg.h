#pragma once

#include <string>

#include "chart/scene.h"

namespace pollvane::chart {

// One standalone SVG 1.1 document of the scene: no script, no external reference, texts as
// UTF-8 and XML-escaped, fonts "Arial, Liberation Sans, Helvetica, sans-serif". The same scene
// always gives the same bytes: numbers are written with two decimals, whatever the locale.
std::string WriteSvg(const Scene& scene);

}  // namespace pollvane::chart
