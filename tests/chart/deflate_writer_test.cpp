// The picture deflater, read back with zlib's own inflater.
#include "chart/deflate_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace pollvane::chart {
namespace {

using Bytes = std::vector<unsigned char>;

// What zlib makes of the stream; a failure carries zlib's message.
Bytes Inflate(const std::string& stream, std::size_t expected) {
    Bytes out(expected + 1);  // one spare byte shows a stream that says more than was put in
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    EXPECT_EQ(result, Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream's end";
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return out;
}

std::string Deflate(const Bytes& data, std::size_t pixelBytes, std::size_t rowBytes, std::size_t piece) {
    DeflateWriter writer(pixelBytes, rowBytes);
    for (std::size_t at = 0; at < data.size(); at += piece)
        writer.Add(data.data() + at, std::min(piece, data.size() - at));
    return writer.Finish();
}

// A picture of `width` x `height` pixels of `channels` bytes, each row led by a filter byte:
// flat bands, runs of noise, rows repeated, and rows shifted by a pixel, as charts have them.
Bytes Picture(int width, int height, int channels, unsigned seed, int noisePercent) {
    std::mt19937 random(seed);
    const std::size_t rowBytes = 1 + static_cast<std::size_t>(width) * channels;
    Bytes data;
    Bytes row(rowBytes);
    for (int y = 0; y < height; ++y) {
        const unsigned kind = random() % 4;
        if (y == 0 || kind == 0) {
            std::uniform_int_distribution<int> byte(0, 255);
            unsigned char colour[4] = {static_cast<unsigned char>(byte(random)), 255, 0, 128};
            for (std::size_t i = 1; i < rowBytes; ++i) {
                if ((i - 1) % channels == 0 && static_cast<int>(random() % 100) < noisePercent)
                    for (auto& c : colour) c = static_cast<unsigned char>(byte(random));
                row[i] = colour[(i - 1) % channels];
            }
        } else if (kind == 1 && rowBytes > 1 + static_cast<std::size_t>(channels)) {
            std::rotate(row.begin() + 1, row.begin() + 1 + channels, row.end());
        }  // else the row above again
        row[0] = 0;
        data.insert(data.end(), row.begin(), row.end());
    }
    return data;
}

TEST(DeflateWriter, InflatesBackToWhatWentIn) {
    struct Case {
        const char* name;
        int width, height, channels, noise;
        std::size_t piece;
    } const cases[] = {
        {"one pixel", 1, 1, 3, 0, 1},
        {"a chart's size", 600, 200, 3, 2, 1801},
        {"with alpha", 600, 200, 4, 2, 2401},
        {"all noise, several blocks", 300, 300, 3, 100, 901},
        {"odd pieces across rows", 97, 211, 3, 10, 7},
        {"rows longer than half the window", 4000, 12, 4, 1, 16001},
        {"one long column", 1, 40000, 4, 30, 5},
        {"more than the window in one piece", 4000, 40, 4, 5, 200000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = Picture(c.width, c.height, c.channels, 7, c.noise);
        const std::size_t rowBytes = 1 + static_cast<std::size_t>(c.width) * c.channels;
        EXPECT_EQ(Inflate(Deflate(data, c.channels, rowBytes, c.piece), data.size()), data);
    }
}

TEST(DeflateWriter, EdgesOfTheFormat) {
    struct Case {
        const char* name;
        Bytes data;
    } const cases[] = {
        {"nothing", {}},
        {"one byte", {42}},
        {"one byte value throughout", Bytes(100000, 0xFF)},
        {"every byte value", [] {
             Bytes b(256);
             for (int i = 0; i < 256; ++i) b[i] = static_cast<unsigned char>(i);
             return b;
         }()},
        {"Fibonacci frequencies, for codes deeper than 15 bits", [] {
             Bytes b;
             unsigned long long a = 1, f = 1;
             for (int symbol = 0; symbol < 25; ++symbol, f = a + f, a = f - a) b.insert(b.end(), f, static_cast<unsigned char>(symbol * 7));
             std::shuffle(b.begin(), b.end(), std::mt19937(1));
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t pixelBytes : {0, 1, 3}) EXPECT_EQ(Inflate(Deflate(c.data, pixelBytes, 0, 4096), c.data.size()), c.data);
    }
}

TEST(DeflateWriter, FindsAChartsRepeats) {
    // Flat bands with a few edges: the stream should be a small part of the bytes.
    const Bytes data = Picture(600, 200, 3, 3, 1);
    const auto stream = Deflate(data, 3, 1801, 1801);
    EXPECT_LT(stream.size(), data.size() / 20);
}

TEST(DeflateWriter, PiecesWrittenInPlaceGiveTheStreamOfCopiedOnes) {
    // Rows as the PNG writer hands them over, across many slides of the window, slack scribbled on.
    const Bytes data = Picture(4000, 60, 4, 9, 3);
    const std::size_t rowBytes = 1 + 4000 * 4;
    DeflateWriter inPlace(4, rowBytes);
    for (std::size_t at = 0; at < data.size(); at += rowBytes) {
        unsigned char* to = inPlace.Reserve(rowBytes);
        std::copy(data.begin() + at, data.begin() + at + rowBytes, to);
        std::fill(to + rowBytes, to + rowBytes + DeflateWriter::kReserveSlack, 0xA5);
        inPlace.Commit(rowBytes);
    }
    std::string framed = "IDAT";
    inPlace.FinishInto(framed, 4);
    EXPECT_EQ(framed, "IDAT" + Deflate(data, 4, rowBytes, rowBytes));
    EXPECT_EQ(Inflate(framed.substr(4), data.size()), data);
}

TEST(DeflateWriter, TwoPartsMakeOneStream) {
    // A first and a last part written apart, and the checksum of both halves combined, are one
    // zlib stream, whatever ends where: an empty half, a first half ending on a byte's boundary
    // or in one, with runs and noise across the cut.
    const Bytes picture = Picture(301, 40, 3, 5, 10);
    const std::size_t rowBytes = 1 + 301 * 3;
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, rowBytes, 17 * rowBytes + 5, picture.size() - 1, picture.size()}) {
        SCOPED_TRACE(cut);
        DeflateWriter first(3, rowBytes, DeflateWriter::Part::First), last(3, rowBytes, DeflateWriter::Part::Last);
        first.Add(picture.data(), cut);
        last.Add(picture.data() + cut, picture.size() - cut);
        std::string lower = last.Finish(), stream = first.Finish() + lower;
        const auto adler = adler32_combine(first.Adler(), last.Adler(), static_cast<z_off_t>(picture.size() - cut));
        for (int shift = 24; shift >= 0; shift -= 8) stream += static_cast<char>((adler >> shift) & 0xFF);
        EXPECT_EQ(Inflate(stream, picture.size()), picture);
    }
}

TEST(Adler32, AgreesWithZlibAtEveryLengthAndAlignment) {
    Bytes data(20000);
    std::mt19937 random(5);
    for (auto& b : data) b = static_cast<unsigned char>(random() % 4 == 0 ? 255 : random());
    for (std::size_t start : {0, 1, 15}) {
        for (std::size_t size : {0, 1, 15, 16, 17, 31, 32, 33, 63, 5551, 5552, 5553, 5568, 19000}) {
            const uLong expected = adler32(adler32(0, nullptr, 0), data.data() + start, static_cast<uInt>(size));
            EXPECT_EQ(Adler32(1, data.data() + start, size), expected) << start << "+" << size;
        }
    }
    const Bytes ones(100000, 0xFF);
    EXPECT_EQ(Adler32(1, ones.data(), ones.size()), adler32(1, ones.data(), static_cast<uInt>(ones.size())));
}

}  // namespace
}  // namespace pollvane::chart
