#pragma once

// The PNG writer's conversion of cairo's pixels into the rows PNG stores. Not for callers of the
// writer: it is its own header so that tests can run every path on the same pixels and hold their
// bytes against the portable one, which is what arm64 and amd64 builds must agree on.

#include <cstddef>

namespace pollvane::chart::detail {

// The ways of converting a row. Every path writes the same bytes; the vector ones only go faster.
enum class RowPath { kPortable, kSsse3, kAvx2, kNeon };

// Whether this build and this processor can run `path`.
bool RowPathRuns(RowPath path);

// The fastest path that runs here, chosen once.
RowPath FastestRowPath();

// A converted row may write this many bytes past its end (whole vectors are stored).
constexpr std::size_t kStraightRowSlack = 32;

// Writes `width` pixels of a cairo ARGB32/RGB24 row (native-endian 0xAARRGGBB, alpha
// premultiplied) at `source` to `to` as straight 8-bit RGB, or RGBA when `alpha` is set (without
// it the alpha byte is not read: RGB24 leaves it undefined). Premultiplied channels are divided
// back, rounded to nearest. `to` needs room for the row and kStraightRowSlack bytes more.
void StraightRow(RowPath path, const unsigned char* source, int width, bool alpha, unsigned char* to);

}  // namespace pollvane::chart::detail
