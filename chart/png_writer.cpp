#include "chart/png_writer.h"

#include <zlib.h>

#include <cstring>
#include <new>
#include <vector>

namespace pollvane::chart {
namespace {

void AppendBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// A chunk's length, type, data and the CRC of type and data.
void AppendChunk(std::string& out, const char* type, const std::string& data) {
    AppendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const auto start = out.size();
    out.append(type, 4);
    out += data;
    const auto* checked = reinterpret_cast<const Bytef*>(out.data() + start);
    AppendBigEndian(out, static_cast<std::uint32_t>(crc32(0, checked, static_cast<uInt>(out.size() - start))));
}

struct EndDeflate {
    z_stream* stream;
    ~EndDeflate() { deflateEnd(stream); }
};

}  // namespace

std::string EncodePng(const unsigned char* pixels, int width, int height, int stride, bool alpha) {
    const std::size_t channels = alpha ? 4 : 3;
    std::string header;
    AppendBigEndian(header, static_cast<std::uint32_t>(width));
    AppendBigEndian(header, static_cast<std::uint32_t>(height));
    header += '\x08';                       // bits a channel
    header += alpha ? '\x06' : '\x02';      // RGBA or RGB
    header.append("\x00\x00\x00", 3);       // deflate, adaptive filters, no interlace

    // The fastest deflate level and no row filter: a chart is mostly flat colour, which the
    // matcher finds either way, and the filters' search cost more than the bytes they saved.
    z_stream stream{};
    if (deflateInit(&stream, 1) != Z_OK) throw std::bad_alloc();
    const EndDeflate end{&stream};
    std::string compressed;
    std::vector<unsigned char> row(1 + channels * static_cast<std::size_t>(width));
    std::vector<unsigned char> out(64 * 1024);
    const auto drain = [&](int flush) {
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            if (deflate(&stream, flush) == Z_STREAM_ERROR) throw std::bad_alloc();
            compressed.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    for (int y = 0; y < height; ++y) {
        const unsigned char* source = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        unsigned char* to = row.data();
        *to++ = 0;  // filter: none
        for (int x = 0; x < width; ++x, source += 4) {
            std::uint32_t pixel;
            std::memcpy(&pixel, source, 4);
            const unsigned a = alpha ? pixel >> 24 : 255;
            // Premultiplied channels back to straight ones, rounded.
            const auto straight = [a](unsigned c) { return a == 255 ? c : a == 0 ? 0 : (c * 255 + a / 2) / a; };
            *to++ = static_cast<unsigned char>(straight((pixel >> 16) & 0xFF));
            *to++ = static_cast<unsigned char>(straight((pixel >> 8) & 0xFF));
            *to++ = static_cast<unsigned char>(straight(pixel & 0xFF));
            if (alpha) *to++ = static_cast<unsigned char>(a);
        }
        stream.next_in = row.data();
        stream.avail_in = static_cast<uInt>(row.size());
        drain(Z_NO_FLUSH);
    }
    drain(Z_FINISH);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", compressed);
    AppendChunk(png, "IEND", {});
    return png;
}

}  // namespace pollvane::chart
