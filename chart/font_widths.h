#pragma once

#include <cstdint>

namespace pollvane::chart {

// Advance widths of Arial / Liberation Sans (metric twins) in font units, indexed by the
// Windows-1252 byte; a byte that is no character has the width of the replacement character
// that the painters draw for it.
struct FontMetrics {
    int unitsPerEm;
    int ascent, descent;  // both positive, in font units
    std::uint16_t regular[256];
    std::uint16_t bold[256];
};

extern const FontMetrics kFontMetrics;

}  // namespace pollvane::chart
