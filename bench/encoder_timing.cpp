// The PNG encoder on a picture's real pixels, for bench/chart_run. The same source is built twice:
// against this tree's encoder, and against an earlier commit's (POLLVANE_REFERENCE_ENCODER), so
// that the two run on the same pixels, round by round.
//
//   encoder_timing render WIDTH HEIGHT PIXELS   the default survey drawn by cairo, its raw rows
//   encoder_timing encode WIDTH HEIGHT PIXELS OUT.png
//   encoder_timing time WIDTH HEIGHT PIXELS ROUNDS     prints: microseconds bytes
//   encoder_timing convert WIDTH HEIGHT PIXELS ROUNDS  prints: memcpy µs, then each path and its µs
//                                                     (the encoder's own path first)
// The pixels are cairo's RGB24 rows, 4 bytes a pixel, no padding.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "chart/png_writer.h"

#if !defined(POLLVANE_REFERENCE_ENCODER)
#include <cairo.h>

#include "chart/cairo_painter.h"
#include "chart/layout.h"
#include "chart/straight_rows.h"
#include "core/survey_record.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string& message) {
    std::fprintf(stderr, "encoder_timing: %s\n", message.c_str());
    std::exit(1);
}

std::vector<unsigned char> ReadPixels(const char* path, int width, int height) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    if (static_cast<std::size_t>(file.tellg()) != pixels.size()) Die(std::string("wrong size of ") + path);
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size())))
        Die(std::string("cannot read ") + path);
    return pixels;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

#if !defined(POLLVANE_REFERENCE_ENCODER)
void Render(int width, int height, const char* path) {
    pollvane::SurveyRecord survey;
    survey.sizeX = width;
    survey.sizeY = height;
    const auto scene = pollvane::chart::LayOutChart(survey);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    pollvane::chart::PaintScene(cr, scene);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) Die("cairo failed");
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::ofstream file(path, std::ios::binary);
    for (int y = 0; y < height; ++y) file.write(reinterpret_cast<const char*>(data + y * stride), 4 * width);
    cairo_surface_destroy(surface);
    if (!file) Die(std::string("cannot write ") + path);
}

// The conversion against memcpy of the same rows into the same ring of 256 KiB (the deflater's
// window), round by round, the best of each: the path the encoder takes, then every path that runs.
void Convert(const std::vector<unsigned char>& pixels, int width, int height, int rounds) {
    namespace detail = pollvane::chart::detail;
    using detail::RowPath;
    const std::size_t ring = 256 * 1024, in = 4 * static_cast<std::size_t>(width), out = 3 * static_cast<std::size_t>(width);
    std::vector<unsigned char> window(ring + in + detail::kStraightRowSlack);
    std::vector<RowPath> paths{detail::FastestRowPath()};
    for (const RowPath path : {RowPath::kPortable, RowPath::kSsse3, RowPath::kAvx2, RowPath::kNeon})
        if (detail::RowPathRuns(path) && path != paths[0]) paths.push_back(path);
    double bestCopy = 1e9;
    std::vector<double> best(paths.size(), 1e9);
    std::size_t check = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        std::size_t at = 0;
        for (int y = 0; y < height; ++y, at = at + in > ring ? 0 : at + in)
            std::memcpy(window.data() + at, pixels.data() + y * in, in);
        bestCopy = std::min(bestCopy, Seconds(Clock::now() - start));
        check += window[at / 2];
        for (std::size_t p = 0; p < paths.size(); ++p) {
            start = Clock::now();
            at = 0;
            for (int y = 0; y < height; ++y, at = at + out > ring ? 0 : at + out)
                detail::StraightRow(paths[p], pixels.data() + y * in, width, false, window.data() + at);
            best[p] = std::min(best[p], Seconds(Clock::now() - start));
            check += window[at / 2];
        }
    }
    static const char* const names[] = {"portable", "SSSE3", "AVX2", "NEON"};
    std::printf("memcpy %.1f", bestCopy * 1e6);
    for (std::size_t p = 0; p < paths.size(); ++p) std::printf(" %s %.1f", names[static_cast<int>(paths[p])], best[p] * 1e6);
    std::printf("%s\n", check == 0xFFFFFFFF ? " " : "");
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) Die("usage: render|encode|time|convert WIDTH HEIGHT PIXELS [OUT|ROUNDS]");
    const std::string mode = argv[1];
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    const char* pixelPath = argv[4];
#if !defined(POLLVANE_REFERENCE_ENCODER)
    if (mode == "render") {
        Render(width, height, pixelPath);
        return 0;
    }
#endif
    if (argc < 6) Die("missing argument");
    const auto pixels = ReadPixels(pixelPath, width, height);
    if (mode == "encode") {
        const auto png = pollvane::chart::EncodePng(pixels.data(), width, height, 4 * width, false);
        std::ofstream(argv[5], std::ios::binary).write(png.data(), static_cast<std::streamsize>(png.size()));
        return 0;
    }
    const int rounds = std::atoi(argv[5]);
    if (mode == "time") {
        double best = 1e9;
        std::size_t size = 0;
        for (int round = 0; round <= rounds; ++round) {  // the first one warms up
            const auto start = Clock::now();
            const auto png = pollvane::chart::EncodePng(pixels.data(), width, height, 4 * width, false);
            const double took = Seconds(Clock::now() - start);
            if (round > 0) best = std::min(best, took);
            size = png.size();
        }
        std::printf("%.1f %zu\n", best * 1e6, size);
        return 0;
    }
#if !defined(POLLVANE_REFERENCE_ENCODER)
    if (mode == "convert") {
        Convert(pixels, width, height, rounds);
        return 0;
    }
#endif
    Die("unknown mode " + mode);
}
