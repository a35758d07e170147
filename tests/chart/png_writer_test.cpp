// The PNG writer: every way of converting a row writes the portable way's bytes (what arm64 and
// amd64 builds agree on), and pictures decode through zlib to cairo's pixels made straight. (The
// link corpus's pictures, drawn the whole way, are png_pixels_test.cpp's.)
#include "chart/png_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "chart/straight_rows.h"

namespace pollvane::chart {
namespace {

using Bytes = std::vector<unsigned char>;

// PNG's rows for cairo's pixels, written out from the two formats' definitions: a filter byte of
// 0, then each premultiplied channel divided by alpha, rounded to nearest (0 where alpha is 0).
Bytes ExpectedRows(const unsigned char* pixels, int width, int height, int stride, bool alpha) {
    Bytes rows;
    for (int y = 0; y < height; ++y) {
        rows.push_back(0);
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, pixels + y * stride + 4 * x, 4);
            const unsigned a = alpha ? pixel >> 24 : 255;
            for (int shift : {16, 8, 0}) {
                const unsigned c = (pixel >> shift) & 0xFF;
                rows.push_back(static_cast<unsigned char>(a == 0 ? 0 : (c * 255 + a / 2) / a));
            }
            if (alpha) rows.push_back(static_cast<unsigned char>(a));
        }
    }
    return rows;
}

// The rows a PNG file holds, inflated by zlib, after its chunks' CRCs and its header are checked.
Bytes DecodedRows(const std::string& png, int width, int height, bool alpha) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(png.data());
    const auto big = [bytes](std::size_t at) {
        return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    std::string stream, header;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = big(at);
        const std::string type = png.substr(at + 4, 4);
        EXPECT_LE(at + 12 + length, png.size()) << type;
        if (at + 12 + length > png.size()) break;
        EXPECT_EQ(crc32(0, bytes + at + 4, static_cast<uInt>(length + 4)), big(at + 8 + length)) << type;
        if (type == "IHDR") header = png.substr(at + 8, length);
        if (type == "IDAT") stream += png.substr(at + 8, length);
        at += 12 + length;
    }
    EXPECT_EQ(header.size(), 13u);
    if (header.size() == 13) {
        EXPECT_EQ(big(16), static_cast<std::uint32_t>(width));
        EXPECT_EQ(big(20), static_cast<std::uint32_t>(height));
        EXPECT_EQ(header[9], alpha ? 6 : 2);
    }
    const std::size_t size = static_cast<std::size_t>(height) * (1 + (alpha ? 4 : 3) * static_cast<std::size_t>(width));
    Bytes rows(size + 1);  // a spare byte shows a stream that holds more
    uLongf inflated = static_cast<uLongf>(rows.size());
    EXPECT_EQ(uncompress(rows.data(), &inflated, reinterpret_cast<const Bytef*>(stream.data()), static_cast<uLong>(stream.size())), Z_OK);
    rows.resize(inflated);
    return rows;
}

// Cairo-like pixels: flat runs of colour with `seeThrough` percent of pixels not opaque (alpha 0
// among them), channels at most their alpha as premultiplying makes them, and a few beyond it.
Bytes Pixels(int width, int height, int stride, unsigned seed, int seeThrough) {
    std::mt19937 random(seed);
    Bytes pixels(static_cast<std::size_t>(stride) * height, 0x5A);
    std::uint32_t pixel = 0xFF336699;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto next = [&random] { return static_cast<unsigned>(random()); };
            if (next() % 4 == 0) {
                const unsigned a = static_cast<int>(next() % 100) < seeThrough ? (next() % 3 == 0 ? 0 : next() % 255) : 255;
                const unsigned most = next() % 50 == 0 ? 255 : a;
                pixel = a << 24;
                for (int shift : {16, 8, 0}) pixel |= (next() % (most + 1)) << shift;
            }
            std::memcpy(pixels.data() + y * stride + 4 * x, &pixel, 4);
        }
    }
    return pixels;
}

TEST(StraightRows, EveryPathWritesThePortableBytes) {
    using detail::RowPath;
    int checked = 0;
    for (const RowPath path : {RowPath::kSsse3, RowPath::kAvx2, RowPath::kNeon}) {
        if (!detail::RowPathRuns(path)) continue;
        ++checked;
        for (const bool alpha : {false, true}) {
            for (const int seeThrough : {0, 10, 100}) {
                std::vector<int> widths;
                for (int width = 1; width <= 67; ++width) widths.push_back(width);
                widths.insert(widths.end(), {600, 4000});
                for (const int width : widths) {
                    SCOPED_TRACE(::testing::Message() << "path " << static_cast<int>(path) << ", alpha " << alpha
                                                    << ", " << seeThrough << "% see-through, width " << width);
                    const Bytes pixels = Pixels(width, 1, 4 * width, static_cast<unsigned>(width), seeThrough);
                    const std::size_t size = (alpha ? 4 : 3) * static_cast<std::size_t>(width);
                    Bytes portable(size + detail::kStraightRowSlack), vector(size + detail::kStraightRowSlack, 0xEE);
                    detail::StraightRow(RowPath::kPortable, pixels.data(), width, alpha, portable.data());
                    detail::StraightRow(path, pixels.data(), width, alpha, vector.data());
                    ASSERT_EQ(Bytes(vector.begin(), vector.begin() + size), Bytes(portable.begin(), portable.begin() + size));
                }
            }
        }
    }
    if (checked == 0) GTEST_SKIP() << "no vector path runs on this processor";
}

TEST(StraightRows, WithoutAlphaTheAlphaByteIsNotRead) {
    // Cairo's RGB24 leaves the top byte undefined: whatever it holds, the colour is the colour.
    const int width = 45;
    Bytes pixels = Pixels(width, 1, 4 * width, 3, 0), scrambled = pixels;
    for (int x = 0; x < width; ++x) scrambled[4 * x + 3] = static_cast<unsigned char>(x * 37);
    for (const auto path : {detail::RowPath::kPortable, detail::FastestRowPath()}) {
        Bytes a(3 * width + detail::kStraightRowSlack), b(a.size());
        detail::StraightRow(path, pixels.data(), width, false, a.data());
        detail::StraightRow(path, scrambled.data(), width, false, b.data());
        EXPECT_EQ(Bytes(a.begin(), a.begin() + 3 * width), Bytes(b.begin(), b.begin() + 3 * width));
    }
}

TEST(EncodePng, DecodesToTheStraightPixels) {
    struct Case {
        const char* name;
        int width, height, padding;
        bool alpha;
        int seeThrough;
    } const cases[] = {
        {"one pixel", 1, 1, 0, false, 0},
        {"one see-through pixel", 1, 1, 0, true, 100},
        {"odd width, padded rows", 67, 9, 12, false, 0},
        {"odd width with alpha", 33, 17, 4, true, 30},
        {"a chart's size", 600, 200, 0, false, 0},
        {"a chart's size with alpha", 600, 200, 0, true, 5},
        {"rows longer than the deflater's window", 9000, 3, 0, true, 1},
        {"rows too long to be converted in place", 33000, 2, 0, true, 1},
        {"one long column", 1, 3000, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int stride = 4 * c.width + c.padding;
        const Bytes pixels = Pixels(c.width, c.height, stride, 11, c.seeThrough);
        const std::string png = EncodePng(pixels.data(), c.width, c.height, stride, c.alpha);
        EXPECT_EQ(DecodedRows(png, c.width, c.height, c.alpha), ExpectedRows(pixels.data(), c.width, c.height, stride, c.alpha));
    }
}

TEST(EncodePng, TheSamePixelsGiveTheSameBytesWhateverCameBefore) {
    // A thread reuses its buffers: what an earlier picture left in them must not reach a stream.
    const Bytes small = Pixels(37, 5, 4 * 37, 1, 0), large = Pixels(700, 300, 4 * 700, 2, 20);
    const std::string first = EncodePng(small.data(), 37, 5, 4 * 37, false);
    for (const bool alpha : {false, true}) EncodePng(large.data(), 700, 300, 4 * 700, alpha);
    EXPECT_EQ(EncodePng(small.data(), 37, 5, 4 * 37, false), first);
}

}  // namespace
}  // namespace pollvane::chart
