#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "chart/scene.h"

namespace pollvane::testkit {

// The colour of pixel (x, y), counted from the top left, of a packed 24-bit bottom-up DIB (a
// BITMAPINFOHEADER and the rows), as the painter and the clipboard's CF_DIB hold it.
inline chart::Colour DibPixel(const std::string& dib, int x, int y) {
    BITMAPINFOHEADER header;
    if (dib.size() < sizeof header) throw std::out_of_range("no bitmap");
    std::memcpy(&header, dib.data(), sizeof header);
    if (header.biBitCount != 24 || x < 0 || y < 0 || x >= header.biWidth || y >= std::abs(header.biHeight))
        throw std::out_of_range("no such pixel");
    const std::size_t stride = (static_cast<std::size_t>(header.biWidth) * 3 + 3) & ~std::size_t{3};
    const int row = header.biHeight > 0 ? header.biHeight - 1 - y : y;
    const std::size_t at = header.biSize + stride * static_cast<std::size_t>(row) + static_cast<std::size_t>(x) * 3;
    if (at + 3 > dib.size()) throw std::out_of_range("bitmap cut short");
    const auto* p = reinterpret_cast<const unsigned char*>(dib.data() + at);
    return {p[2], p[1], p[0]};
}

}  // namespace pollvane::testkit
