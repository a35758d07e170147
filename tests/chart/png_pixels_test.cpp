#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "chart/cairo_painter.h"
#include "chart/decoded_png.h"
#include "chart/layout.h"
#include "chart/link_corpus.h"
#include "chart/link_form.h"
#include "chart/png.h"

// A PNG decodes to the very pixels cairo draws for its scene on a fresh surface of its own,
// whatever the encoder does to be quick and whichever buffer held the picture drawn before.

namespace pollvane::chart {
namespace {

// The pixels of `scene` as cairo draws them on a surface it makes (zeroed): premultiplied ARGB for
// a see-through picture, RGB with an unused top byte for an opaque one.
std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> FreshlyDrawn(const Scene& scene, bool seeThrough) {
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
        cairo_image_surface_create(seeThrough ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, scene.width, scene.height),
        cairo_surface_destroy);
    cairo_t* cr = cairo_create(surface.get());
    PaintScene(cr, scene);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return surface;
}

// How many pixels of the PNG of `scene` differ from cairo's; the first one is reported.
int DifferingPixels(const Scene& scene) {
    const bool seeThrough = scene.backgroundAlpha < 255 || scene.opacity < 255;
    const auto drawn = FreshlyDrawn(scene, seeThrough);
    const testing::DecodedPng decoded(RenderPng(scene));
    EXPECT_TRUE(decoded.Ok());
    if (!decoded.Ok() || decoded.Width() != scene.width || decoded.Height() != scene.height) return -1;
    const std::uint32_t used = seeThrough ? 0xFFFFFFFFu : 0x00FFFFFFu;
    int differing = 0;
    for (int y = 0; y < scene.height; ++y) {
        const auto* want = cairo_image_surface_get_data(drawn.get()) + y * cairo_image_surface_get_stride(drawn.get());
        for (int x = 0; x < scene.width; ++x) {
            std::uint32_t a, b;
            std::memcpy(&a, want + 4 * x, 4);
            b = decoded.Pixel(x, y);
            if (((a ^ b) & used) == 0) continue;
            if (differing++ == 0) ADD_FAILURE() << "pixel " << x << "," << y << ": drawn " << std::hex << (a & used) << ", decoded " << (b & used);
        }
    }
    return differing;
}

// The corpus in one sequence, so that each picture is drawn where the one before it was.
TEST(PngPixels, EveryCorpusPictureDecodesToWhatCairoDraws) {
    const auto links = testing::Corpus();
    ASSERT_FALSE(links.empty()) << POLLVANE_LINK_CORPUS;
    for (const auto& link : links) {
        SCOPED_TRACE(link.query);
        const auto parsed = ParseChartQuery(link.query);
        if (!parsed.problems.empty()) continue;
        EXPECT_EQ(DifferingPixels(LayOutChart(parsed.chart)), 0);
    }
}

// Big pictures are drawn in buffers that outlive them: one after another, of sizes near and far
// from each other, opaque and see-through, each must still decode to its own pixels.
TEST(PngPixels, BigPicturesOneAfterAnotherDecodeToTheirOwnPixels) {
    const char* const links[] = {
        "cht=p3&chs=1200x900&chd=t:10,20,30,40&chl=A|B|C|D&chtt=First",
        "cht=p&chs=1000x1000&chd=t:5,95&chf=bg,s,00000000&chl=Clear|Back",
        "cht=p3&chs=1200x900&chd=t:70,30&chco=FF0000|00FF00",
        "cht=p&chs=1100x850&chd=t:1,1,1&chf=bg,s,FFFFFF80",
        "cht=p3&chs=1200x900&chd=t:25,25,25,25&chl=W|X|Y|Z",
    };
    for (const char* link : links) {
        SCOPED_TRACE(link);
        const auto parsed = ParseChartQuery(link);
        ASSERT_TRUE(parsed.problems.empty());
        EXPECT_EQ(DifferingPixels(LayOutChart(parsed.chart)), 0);
    }
}

}  // namespace
}  // namespace pollvane::chart
