#include "chart/cairo_painter.h"

#include <cairo-ft.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

#include "chart/encoding.h"
#include "chart/png.h"
#include "chart/png_writer.h"
#include "chart/text/cairo_glyphs.h"

namespace pollvane::chart {
namespace {

struct DestroySurface {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct DestroyContext {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct DestroyPattern {
    void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};
struct DestroyFontOptions {
    void operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }
};
using AutoDestroySurface = std::unique_ptr<cairo_surface_t, DestroySurface>;
using AutoDestroyContext = std::unique_ptr<cairo_t, DestroyContext>;
using AutoDestroyPattern = std::unique_ptr<cairo_pattern_t, DestroyPattern>;
using AutoDestroyFontOptions = std::unique_ptr<cairo_font_options_t, DestroyFontOptions>;

double Channel(std::uint8_t value) { return value / 255.0; }

void SetColour(cairo_t* cr, Colour colour) {
    cairo_set_source_rgb(cr, Channel(colour.r), Channel(colour.g), Channel(colour.b));
}

void AddStop(cairo_pattern_t* pattern, double offset, Colour colour) {
    cairo_pattern_add_color_stop_rgb(pattern, offset, Channel(colour.r), Channel(colour.g), Channel(colour.b));
}

void SetFill(cairo_t* cr, const Fill& fill) {
    if (!fill.gradient)
        return cairo_set_source_rgba(cr, Channel(fill.colour.r), Channel(fill.colour.g), Channel(fill.colour.b),
                                     Channel(fill.alpha));
    const AutoDestroyPattern pattern(cairo_pattern_create_linear(fill.x0, 0, fill.x1, 0));
    AddStop(pattern.get(), 0, fill.left);
    AddStop(pattern.get(), 0.5, fill.middle);
    AddStop(pattern.get(), 1, fill.right);
    cairo_set_source(cr, pattern.get());
}

void AddArc(cairo_t* cr, const PathStep& arc) {
    // A flat ellipse would make the scaling below singular, which cairo takes as an error of the
    // whole context: it is the straight line between the arc's ends.
    if (arc.rx <= 0 || arc.ry <= 0) {
        cairo_line_to(cr, arc.cx + arc.rx * std::cos(arc.startAngle), arc.cy + arc.ry * std::sin(arc.startAngle));
        cairo_line_to(cr, arc.cx + arc.rx * std::cos(arc.endAngle), arc.cy + arc.ry * std::sin(arc.endAngle));
        return;
    }
    // Angles grow clockwise on a y-down canvas, as in the scene, so cairo's two arcs map directly.
    cairo_save(cr);
    cairo_translate(cr, arc.cx, arc.cy);
    cairo_scale(cr, arc.rx, arc.ry);
    if (arc.endAngle >= arc.startAngle)
        cairo_arc(cr, 0, 0, 1, arc.startAngle, arc.endAngle);
    else
        cairo_arc_negative(cr, 0, 0, 1, arc.startAngle, arc.endAngle);
    cairo_restore(cr);
}

void Paint(cairo_t* cr, const Shape& shape) {
    cairo_new_path(cr);
    for (const auto& step : shape.path) {
        switch (step.kind) {
        case PathStep::Kind::MoveTo: cairo_move_to(cr, step.to.x, step.to.y); break;
        case PathStep::Kind::LineTo: cairo_line_to(cr, step.to.x, step.to.y); break;
        case PathStep::Kind::Arc: AddArc(cr, step); break;
        }
    }
    cairo_close_path(cr);
    SetFill(cr, shape.fill);
    if (shape.strokeWidth <= 0) return cairo_fill(cr);
    cairo_fill_preserve(cr);
    SetColour(cr, shape.stroke);
    cairo_set_line_width(cr, shape.strokeWidth);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

void Paint(cairo_t* cr, const Line& line) {
    if (line.points.empty()) return;
    cairo_new_path(cr);
    cairo_move_to(cr, line.points.front().x, line.points.front().y);
    for (std::size_t i = 1; i < line.points.size(); ++i) cairo_line_to(cr, line.points[i].x, line.points[i].y);
    SetColour(cr, line.colour);
    cairo_set_line_width(cr, line.width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);
}

// The face of Liberation Sans, loaded from its file once per process. Asking fontconfig for it
// by name would first read every font configuration of the system: that costs more than drawing
// a whole picture. Where the file is not at its Debian place, fontconfig finds the family.
// Both faces come from one FreeType library, loaded together under one guard: FreeType wants the
// calls on a library serialised, and a server's threads may draw their first texts at once. Once
// made, the faces are shared safely: cairo locks each face while it uses it.
struct Faces {
    cairo_font_face_t* regular;
    cairo_font_face_t* bold;
};

Faces LoadFaces() {
    FT_Library library = nullptr;
    const bool freeType = FT_Init_FreeType(&library) == 0;
    const auto load = [&](const char* file, cairo_font_weight_t weight) -> cairo_font_face_t* {
        FT_Face face = nullptr;
        if (freeType && FT_New_Face(library, file, 0, &face) == 0)
            return cairo_ft_font_face_create_for_ft_face(face, 0);  // both live as long as the process
        return cairo_toy_font_face_create(kCairoFontFamily, CAIRO_FONT_SLANT_NORMAL, weight);
    };
    return {load(kLiberationSansRegular, CAIRO_FONT_WEIGHT_NORMAL), load(kLiberationSansBold, CAIRO_FONT_WEIGHT_BOLD)};
}

cairo_font_face_t* FontFace(bool bold) {
    static const Faces faces = LoadFaces();
    return bold ? faces.bold : faces.regular;
}

void Paint(cairo_t* cr, const Text& text, const text::CairoGlyphs* glyphs) {
    if (glyphs && text.shaped) {
        const double width = text.shaped->width;
        const double left = text.anchor == Anchor::Start ? text.x : text.x - (text.anchor == Anchor::Middle ? width / 2 : width);
        SetColour(cr, text.colour);
        return glyphs->Paint(cr, *text.shaped, left, text.baseline);
    }
    if (text.text.empty()) return;
    const std::string& utf8 = text.text;
    cairo_set_font_face(cr, FontFace(text.bold));
    cairo_set_font_size(cr, text.size);
    double x = text.x;
    if (text.anchor != Anchor::Start) {
        cairo_text_extents_t extents{};
        cairo_text_extents(cr, utf8.c_str(), &extents);
        x -= text.anchor == Anchor::Middle ? extents.x_advance / 2 : extents.x_advance;
    }
    cairo_new_path(cr);
    cairo_move_to(cr, x, text.baseline);
    SetColour(cr, text.colour);
    cairo_show_text(cr, utf8.c_str());
}

[[noreturn]] void Fail(cairo_status_t status) {
    throw std::runtime_error(std::string("cairo: ") + cairo_status_to_string(status));
}

// The background replaces whatever the surface (or the faded picture's group) held, so that a
// see-through one stays so.
void PaintBackground(cairo_t* cr, const Scene& scene) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, Channel(scene.background.r), Channel(scene.background.g), Channel(scene.background.b),
                          Channel(scene.backgroundAlpha));
    cairo_paint(cr);
    cairo_restore(cr);
}

// `backgroundDone`: the surface holds the background already (never for a faded picture, whose
// background goes into its group).
void PaintItems(cairo_t* cr, const Scene& scene, const text::CairoGlyphs* glyphs, bool backgroundDone = false) {
    // Outlines are not hinted to the pixel grid and advances stay unrounded, so that texts take
    // the widths the layout reserved for them from the committed table.
    const AutoDestroyFontOptions options(cairo_font_options_create());
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options.get());

    // The picture's opacity applies to all of it at once, background included: it is painted as
    // one group.
    const bool faded = scene.opacity < 255;
    if (faded) cairo_push_group(cr);
    if (faded || !backgroundDone) PaintBackground(cr, scene);
    for (const auto& item : scene.items) {
        std::visit(
            [cr, glyphs](const auto& element) {
                if constexpr (std::is_same_v<std::decay_t<decltype(element)>, Text>)
                    Paint(cr, element, glyphs);
                else
                    Paint(cr, element);
            },
            item);
    }
    if (faded) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, Channel(scene.opacity));
    }
}

}  // namespace

void PaintScene(cairo_t* cr, const Scene& scene) { PaintItems(cr, scene, nullptr); }

void PaintScene(cairo_t* cr, const Scene& scene, const text::CairoGlyphs& glyphs) { PaintItems(cr, scene, &glyphs); }

namespace {

// The pixels of one picture's surface. cairo zeroes the surfaces it makes, and the background is
// then painted over every pixel anyway: for a survey that zeroing is a sizeable part of the
// drawing. So the pixels come uninitialised, and pictures up to kKeptBytes draw into the buffer
// of the thread's last one, whose pages are already there. A bigger picture's first touch of
// fresh pages (a fault every 4 KiB) costs about as much as its drawing, so the process parks the
// last big buffer for the next big picture; the first picture drawn after kParkedFor without one
// returns it. (Marking its pages free for the kernel instead cost more on reuse than it saved.)
struct PixelStore {
    std::unique_ptr<unsigned char[]> data;
    std::size_t bytes = 0;
};

class PixelBuffer {
public:
    explicit PixelBuffer(std::size_t bytes) {
        if (bytes <= kKeptBytes) {
            auto& kept = Kept();
            if (kept.bytes < bytes) kept = {std::unique_ptr<unsigned char[]>(new unsigned char[bytes]), bytes};
            data_ = kept.data.get();
            if (anyParked_.load(std::memory_order_relaxed)) ReturnParked(std::chrono::steady_clock::now());
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(parkedMutex_);
            if (parked_.bytes >= bytes && parked_.bytes / 2 <= bytes) {
                big_ = std::move(parked_);
                parked_.bytes = 0;
                anyParked_.store(false, std::memory_order_relaxed);
            }
        }
        if (!big_.data) big_ = {std::unique_ptr<unsigned char[]>(new unsigned char[bytes]), bytes};
        data_ = big_.data.get();
    }
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;
    ~PixelBuffer() {
        if (!big_.data) return;
        const std::lock_guard<std::mutex> lock(parkedMutex_);
        std::swap(parked_, big_);  // one parked before this one is freed with big_, after the lock
        parkedAt_ = std::chrono::steady_clock::now();
        anyParked_.store(true, std::memory_order_relaxed);
    }
    unsigned char* Data() const { return data_; }

    static constexpr std::size_t kKeptBytes = std::size_t{1} << 20;  // a 600 x 400 picture

private:
    static constexpr std::chrono::seconds kParkedFor{10};

    static PixelStore& Kept() {
        thread_local PixelStore kept;
        return kept;
    }
    static void ReturnParked(std::chrono::steady_clock::time_point now) {
        PixelStore returned;  // freed outside the lock
        const std::lock_guard<std::mutex> lock(parkedMutex_);
        if (!parked_.data || now - parkedAt_ < kParkedFor) return;
        returned = std::move(parked_);
        parked_.bytes = 0;
        anyParked_.store(false, std::memory_order_relaxed);
    }

    static inline std::mutex parkedMutex_;
    static inline PixelStore parked_;
    static inline std::chrono::steady_clock::time_point parkedAt_;
    static inline std::atomic<bool> anyParked_{false};
    PixelStore big_;
    unsigned char* data_ = nullptr;
};

// The background of `scene` as cairo paints it, as one pixel's 32 bits: painted onto one pixel.
std::uint32_t BackgroundPixel(const Scene& scene, cairo_format_t format) {
    const AutoDestroySurface one(cairo_image_surface_create(format, 1, 1));
    {
        const AutoDestroyContext cr(cairo_create(one.get()));
        PaintBackground(cr.get(), scene);
        if (const auto status = cairo_status(cr.get()); status != CAIRO_STATUS_SUCCESS) Fail(status);
    }
    cairo_surface_flush(one.get());
    std::uint32_t pixel;
    std::memcpy(&pixel, cairo_image_surface_get_data(one.get()), 4);
    return pixel;
}

// Every pixel of a big picture set to `pixel`, written past the caches where the processor can:
// the pixels are more than the caches hold, and writing around them saves reading each line in
// before it is written over. (cairo's paint took two and a half times as long at 4000 x 4000.)
void FillPixels(unsigned char* to, std::size_t count, std::uint32_t pixel) {
    std::size_t done = 0;
#if defined(__SSE2__)
    for (; done < count && reinterpret_cast<std::uintptr_t>(to + 4 * done) % 16 != 0; ++done)
        std::memcpy(to + 4 * done, &pixel, 4);
    const __m128i four = _mm_set1_epi32(static_cast<int>(pixel));
    for (; done + 4 <= count; done += 4) _mm_stream_si128(reinterpret_cast<__m128i*>(to + 4 * done), four);
    _mm_sfence();
#endif
    for (; done < count; ++done) std::memcpy(to + 4 * done, &pixel, 4);
}

std::string RenderPngWith(const Scene& scene, const text::CairoGlyphs* glyphs) {
    const bool seeThrough = scene.backgroundAlpha < 255 || scene.opacity < 255;
    const cairo_format_t format = seeThrough ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    const int stride = cairo_format_stride_for_width(format, scene.width);
    if (stride < 0 || scene.height < 0) Fail(CAIRO_STATUS_INVALID_SIZE);
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(scene.height);
    const PixelBuffer pixels(bytes);
    // A faded picture is laid over the surface as one group: over nothing, as on a fresh one.
    if (scene.opacity < 255) std::memset(pixels.Data(), 0, bytes);
    const bool filled = scene.opacity == 255 && bytes > PixelBuffer::kKeptBytes;
    if (filled) FillPixels(pixels.Data(), bytes / 4, BackgroundPixel(scene, format));
    const AutoDestroySurface surface(
        cairo_image_surface_create_for_data(pixels.Data(), format, scene.width, scene.height, stride));
    if (const auto status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS) Fail(status);
    {
        const AutoDestroyContext cr(cairo_create(surface.get()));
        PaintItems(cr.get(), scene, glyphs, filled);
        if (const auto status = cairo_status(cr.get()); status != CAIRO_STATUS_SUCCESS) Fail(status);
    }
    cairo_surface_flush(surface.get());
    // Our own encoder, not cairo's: its filter search and compression level took four fifths of
    // the time of a whole picture.
    return EncodePng(cairo_image_surface_get_data(surface.get()), scene.width, scene.height,
                     cairo_image_surface_get_stride(surface.get()), seeThrough);
}

}  // namespace

std::string RenderPng(const Scene& scene) { return RenderPngWith(scene, nullptr); }

std::string RenderPng(const Scene& scene, const text::CairoGlyphs& glyphs) { return RenderPngWith(scene, &glyphs); }

}  // namespace pollvane::chart
