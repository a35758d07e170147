#pragma once

// A PNG the painter wrote, decoded by cairo itself, for the tests that probe its pixels.

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "chart/scene.h"

namespace pollvane::testing {

class DecodedPng {
public:
    explicit DecodedPng(const std::string& png) {
        Source source{png, 0};
        surface_.reset(cairo_image_surface_create_from_png_stream(&Source::Read, &source));
    }
    bool Ok() const { return cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS; }
    int Width() const { return cairo_image_surface_get_width(surface_.get()); }
    int Height() const { return cairo_image_surface_get_height(surface_.get()); }
    // As cairo holds it: premultiplied ARGB, native-endian, the top byte unused in an opaque picture.
    std::uint32_t Pixel(int x, int y) const {
        const auto* row = cairo_image_surface_get_data(surface_.get()) + y * cairo_image_surface_get_stride(surface_.get());
        std::uint32_t pixel;
        std::memcpy(&pixel, row + 4 * x, 4);
        return pixel;
    }
    chart::Colour At(int x, int y) const {
        const auto* row = cairo_image_surface_get_data(surface_.get()) + y * cairo_image_surface_get_stride(surface_.get());
        std::uint32_t pixel;
        std::memcpy(&pixel, row + 4 * x, 4);
        return {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
                static_cast<std::uint8_t>(pixel)};
    }

private:
    struct Source {
        const std::string& png;
        std::size_t at;
        static cairo_status_t Read(void* closure, unsigned char* data, unsigned int length) {
            auto* self = static_cast<Source*>(closure);
            if (self->png.size() - self->at < length) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, self->png.data() + self->at, length);
            self->at += length;
            return CAIRO_STATUS_SUCCESS;
        }
    };
    struct Destroy {
        void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
    };
    std::unique_ptr<cairo_surface_t, Destroy> surface_;
};

}  // namespace pollvane::testing
