#include "chart/png_writer.h"

#include "chart/deflate_writer.h"
#include "chart/straight_rows.h"

#include <zlib.h>

#include <cstring>
#include <future>
#include <new>
#include <system_error>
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

// Rows without a filter: a chart is mostly flat colour, which the matcher finds as it is, and the
// filters' search cost more than the bytes they saved. Each row is converted straight into the
// deflater's window.
void AddRows(DeflateWriter& deflate, const unsigned char* pixels, int width, int height, int stride, bool alpha,
             std::size_t rowBytes) {
    const auto path = detail::FastestRowPath();
    static_assert(detail::kStraightRowSlack <= DeflateWriter::kReserveSlack, "a row may overrun its place");
    std::vector<unsigned char> spare;  // for rows too long to be written in place
    if (rowBytes > DeflateWriter::kMostReserved) spare.resize(rowBytes + detail::kStraightRowSlack);
    for (int y = 0; y < height; ++y) {
        const unsigned char* source = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        unsigned char* row = spare.empty() ? deflate.Reserve(rowBytes) : spare.data();
        row[0] = 0;  // the filter byte: none
        detail::StraightRow(path, source, width, alpha, row + 1);
        if (spare.empty())
            deflate.Commit(rowBytes);
        else
            deflate.Add(row, rowBytes);
    }
}

}  // namespace

std::string EncodePng(const unsigned char* pixels, int width, int height, int stride, bool alpha) {
    const std::size_t channels = alpha ? 4 : 3;
    std::string header;
    AppendBigEndian(header, static_cast<std::uint32_t>(width));
    AppendBigEndian(header, static_cast<std::uint32_t>(height));
    header += '\x08';                       // bits a channel
    header += alpha ? '\x06' : '\x02';      // RGBA or RGB
    header.append("\x00\x00\x00", 3);       // deflate, adaptive filters, no interlace

    // A big picture is compressed as two halves at once, the lower one on a thread of its own:
    // it takes about half the time, and the stream depends on the picture alone, never on the
    // machine or on whether the thread could be had.
    const std::size_t rowBytes = 1 + channels * static_cast<std::size_t>(width);
    const bool halved = static_cast<long long>(width) * height >= kHalvedPixels && height >= 2;
    const int split = halved ? height / 2 : height;
    const auto rows = [=](DeflateWriter& deflate, int from, int to) {
        AddRows(deflate, pixels + static_cast<std::ptrdiff_t>(from) * stride, width, to - from, stride, alpha, rowBytes);
    };
    struct Lower {
        std::string stream;
        std::uint32_t adler;
    };
    const auto lower = [&] {
        DeflateWriter deflate(channels, rowBytes, DeflateWriter::Part::Last);
        rows(deflate, split, height);
        Lower part;
        deflate.FinishInto(part.stream, 0);
        part.adler = deflate.Adler();
        return part;
    };
    std::future<Lower> lowerAtOnce;
    if (halved) {
        try {
            lowerAtOnce = std::async(std::launch::async, lower);
        } catch (const std::system_error&) {
            // No thread to be had: the same halves, one after the other.
        }
    }

    std::string png("\x89PNG\r\n\x1a\n", 8);
    AppendChunk(png, "IHDR", header);
    // The stream goes straight into the file, between its chunk's length and CRC.
    const std::size_t lengthAt = png.size();
    png.append("\0\0\0\0IDAT", 8);
    DeflateWriter deflate(channels, rowBytes, halved ? DeflateWriter::Part::First : DeflateWriter::Part::Whole);
    rows(deflate, 0, split);
    if (halved) {
        const Lower part = lowerAtOnce.valid() ? lowerAtOnce.get() : lower();
        deflate.FinishInto(png, part.stream.size() + 4 + 4 + 12);
        png += part.stream;
        const auto lowerBytes = static_cast<z_off_t>(rowBytes * static_cast<std::size_t>(height - split));
        AppendBigEndian(png, static_cast<std::uint32_t>(adler32_combine(deflate.Adler(), part.adler, lowerBytes)));
    } else {
        deflate.FinishInto(png, 4 + 12);
    }
    const std::size_t length = png.size() - lengthAt - 8;
    for (int i = 0; i < 4; ++i) png[lengthAt + i] = static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
    const auto* checked = reinterpret_cast<const Bytef*>(png.data() + lengthAt + 4);
    AppendBigEndian(png, static_cast<std::uint32_t>(crc32(0, checked, static_cast<uInt>(length + 4))));
    AppendChunk(png, "IEND", {});
    return png;
}

}  // namespace pollvane::chart
