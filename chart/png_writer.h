#pragma once

#include <cstdint>
#include <string>

namespace pollvane::chart {

// Pictures of at least this many pixels are compressed as two halves at once, on two threads.
inline constexpr long long kHalvedPixels = 1'000'000;

// Encodes a cairo image surface's pixels (32 bits a pixel, native-endian 0xAARRGGBB, alpha
// premultiplied) as a PNG file: 8-bit RGB, or RGBA when `alpha` is set. Rows are encoded one at a
// time, so no second copy of the picture is ever held. The same pixels give the same bytes on
// every machine, halved or not. Throws std::bad_alloc when memory runs out.
std::string EncodePng(const unsigned char* pixels, int width, int height, int stride, bool alpha);

}  // namespace pollvane::chart
