#include "chart/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <variant>
#include <vector>

namespace pollvane::chart {
namespace {

// How far a flattened arc may stray from the true one, in pixels: well below what coverage shows.
constexpr double kTolerance = 0.05;
// The work area of one band of rows: a megabyte, however large the picture.
constexpr std::size_t kBandCells = std::size_t{1} << 18;

using Contour = std::vector<Point>;  // a closed outline, in canvas coordinates

// The path as closed polygons, each arc cut into chords that keep within kTolerance of it.
std::vector<Contour> Flatten(const std::vector<PathStep>& path, const Canvas& canvas) {
    std::vector<Contour> contours;
    const auto add = [&](double x, double y, bool start) {
        if (start || contours.empty()) contours.emplace_back();
        contours.back().push_back({x - canvas.left, y - canvas.top});
    };
    for (const PathStep& step : path) {
        switch (step.kind) {
            case PathStep::Kind::MoveTo: add(step.to.x, step.to.y, true); break;
            case PathStep::Kind::LineTo: add(step.to.x, step.to.y, false); break;
            case PathStep::Kind::Arc: {
                const double radius = std::max(step.rx, step.ry), sweep = step.endAngle - step.startAngle;
                const double chord = radius > kTolerance ? 2 * std::acos(1 - kTolerance / radius) : 1.0;
                const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / chord)));
                for (int i = 0; i <= pieces; ++i) {
                    const double t = step.startAngle + sweep * i / pieces;
                    add(step.cx + step.rx * std::cos(t), step.cy + step.ry * std::sin(t), false);
                }
                break;
            }
        }
    }
    return contours;
}

// Pixels x0..x1-1 by y0..y1-1 of the canvas.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

// The pixels the points reach, `margin` around them included, within the canvas.
Box BoxOf(const std::vector<Contour>& contours, double margin, const Canvas& canvas) {
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    for (const Contour& contour : contours) {
        for (const Point& p : contour) {
            left = std::min(left, p.x), right = std::max(right, p.x);
            top = std::min(top, p.y), bottom = std::max(bottom, p.y);
        }
    }
    if (left > right) return {};
    const auto clamp = [](double v, int high) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(high))); };
    return {clamp(std::floor(left - margin), canvas.width), clamp(std::floor(top - margin), canvas.height),
            clamp(std::ceil(right + margin), canvas.width), clamp(std::ceil(bottom + margin), canvas.height)};
}

// Float coverage for one band of rows of a box, two spare cells at the end of each row. Each
// use leaves the cells zero for the next (Composite clears what it reads).
class Band {
public:
    void Start(const Box& box, int top, int rows) {
        left_ = box.x0, top_ = top, rows_ = rows, columns_ = box.x1 - box.x0 + 2;
        const std::size_t cells = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows);
        if (cells_.size() < cells) cells_.resize(cells);
    }
    static int RowsFor(const Box& box) {
        return static_cast<int>(std::max<std::size_t>(1, kBandCells / static_cast<std::size_t>(box.x1 - box.x0 + 2)));
    }
    int Top() const { return top_; }
    int Rows() const { return rows_; }
    int Left() const { return left_; }
    int Width() const { return columns_ - 2; }
    float* Row(int row) { return cells_.data() + static_cast<std::size_t>(columns_) * static_cast<std::size_t>(row); }

    // Adds the signed area that the edge from a to b closes off to its right, row by row, so that a
    // running sum along a row gives each pixel's winding coverage. Outside the band's columns
    // the edge counts as if it ran along the nearer side: that keeps the winding of the pixels in
    // the band exact.
    void AddEdge(Point a, Point b) {
        a.x -= left_, b.x -= left_, a.y -= top_, b.y -= top_;
        if (std::max(a.y, b.y) <= 0 || std::min(a.y, b.y) >= rows_ || a.y == b.y) return;
        const double width = Width();
        // Cut where it crosses a side; a side it does not cross cuts nothing at t = 0.
        const auto crossing = [&](double side) {
            const double t = (side - a.x) / (b.x - a.x);
            return t > 0 && t < 1 ? t : 0.0;
        };
        const double left = crossing(0), right = crossing(width);
        const double cuts[] = {0, std::min(left, right), std::max(left, right), 1};
        const auto at = [&](double t) {
            return Point{std::clamp(a.x + (b.x - a.x) * t, 0.0, width), a.y + (b.y - a.y) * t};
        };
        for (int i = 0; i < 3; ++i) AddClampedEdge(at(cuts[i]), at(cuts[i + 1]));
    }

private:
    void AddClampedEdge(Point a, Point b) {
        if (a.y == b.y) return;
        const float direction = a.y < b.y ? 1.0f : -1.0f;
        if (a.y > b.y) std::swap(a, b);
        const double slope = (b.x - a.x) / (b.y - a.y);
        const int first = std::max(0, static_cast<int>(std::floor(a.y)));
        const int last = std::min(rows_, static_cast<int>(std::ceil(b.y)));
        // Stepping row by row may stray past a side by a rounding error: it stays on it.
        const double width = Width();
        double x = std::clamp(a.x + slope * (std::max(a.y, double(first)) - a.y), 0.0, width);
        for (int y = first; y < last; ++y) {
            const double dy = std::min(double(y + 1), b.y) - std::max(double(y), a.y);
            const double next = std::clamp(x + slope * dy, 0.0, width);
            const auto d = static_cast<float>(dy) * direction;
            float* row = Row(y);
            const double x0 = std::min(x, next), x1 = std::max(x, next);
            const double x0floor = std::floor(x0), x1ceil = std::ceil(x1);
            const int i0 = static_cast<int>(x0floor), i1 = static_cast<int>(x1ceil);
            if (i1 <= i0 + 1) {
                // Within one pixel: the part left of the edge's middle belongs to the next pixel.
                const auto middle = static_cast<float>((x + next) / 2 - x0floor);
                row[i0] += d - d * middle;
                row[i0 + 1] += d * middle;
            } else {
                // Across pixels: a triangle in the first, equal strips between, a trapezoid after.
                const double s = 1 / (x1 - x0), f0 = x0 - x0floor, f1 = x1 - x1ceil + 1;
                const double a0 = 0.5 * s * (1 - f0) * (1 - f0), am = 0.5 * s * f1 * f1;
                row[i0] += static_cast<float>(d * a0);
                if (i1 == i0 + 2) {
                    row[i0 + 1] += static_cast<float>(d * (1 - a0 - am));
                } else {
                    const double a1 = s * (1.5 - f0);
                    row[i0 + 1] += static_cast<float>(d * (a1 - a0));
                    for (int i = i0 + 2; i < i1 - 1; ++i) row[i] += static_cast<float>(d * s);
                    const double a2 = a1 + (i1 - i0 - 3) * s;
                    row[i1 - 1] += static_cast<float>(d * (1 - a2 - am));
                }
                row[i1] += static_cast<float>(d * am);
            }
            x = next;
        }
    }

    int left_ = 0, top_ = 0, rows_ = 0, columns_ = 0;
    std::vector<float> cells_;
};

// A colour in the canvas's order, exact and rounded to bytes.
struct Rgb {
    float bgr[3];
    unsigned char bytes[3];
};

Rgb RgbOf(float b, float g, float r) {
    const auto byte = [](float v) { return static_cast<unsigned char>(v + 0.5f); };
    return {{b, g, r}, {byte(b), byte(g), byte(r)}};
}

Rgb RgbOf(Colour colour) { return RgbOf(colour.b, colour.g, colour.r); }

Rgb Mix(Colour from, Colour to, double f) {
    const auto mix = [f](std::uint8_t a, std::uint8_t b) { return static_cast<float>(a + (b - a) * f); };
    return RgbOf(mix(from.b, to.b), mix(from.g, to.g), mix(from.r, to.r));
}

unsigned char* PixelAt(const Canvas& canvas, int x, int y) {
    return canvas.pixels + canvas.stride * y + std::ptrdiff_t{3} * x;
}

void Blend(unsigned char* pixel, const Rgb& colour, float alpha) {
    if (alpha >= 1) return static_cast<void>(std::memcpy(pixel, colour.bytes, 3));
    for (int k = 0; k < 3; ++k)
        pixel[k] = static_cast<unsigned char>(pixel[k] + (colour.bgr[k] - pixel[k]) * alpha + 0.5f);
}

// The fill's colour at each column of the box, at the pixel's centre: a gradient keeps its edge
// colours beyond its ends, as cairo and SVG pad it.
std::vector<Rgb> ColumnsOf(const Fill& fill, const Box& box, const Canvas& canvas) {
    std::vector<Rgb> colours(static_cast<std::size_t>(box.x1 - box.x0), RgbOf(fill.colour));
    if (!fill.gradient || !(fill.x1 > fill.x0)) return colours;
    for (int x = box.x0; x < box.x1; ++x) {
        const double f = std::clamp((canvas.left + x + 0.5 - fill.x0) / (fill.x1 - fill.x0), 0.0, 1.0);
        colours[static_cast<std::size_t>(x - box.x0)] =
            f < 0.5 ? Mix(fill.left, fill.middle, 2 * f) : Mix(fill.middle, fill.right, 2 * f - 1);
    }
    return colours;
}

// Runs through the band's coverage row by row, paints it and leaves the cells zero. Fills sum
// along the row (non-zero winding); strokes keep their coverage per cell. A see-through fill
// scales the coverage by its `opacity`.
template <bool kRunningSum>
void Composite(Band& band, const Canvas& canvas, const std::vector<Rgb>& colours, float opacity = 1) {
    for (int y = 0; y < band.Rows(); ++y) {
        float* cells = band.Row(y);
        unsigned char* pixel = PixelAt(canvas, band.Left(), band.Top() + y);
        float sum = 0;
        for (int x = 0; x < band.Width(); ++x, pixel += 3) {
            sum = kRunningSum ? sum + cells[x] : cells[x];
            cells[x] = 0;
            const float alpha = std::min(1.0f, std::fabs(sum)) * opacity;
            if (alpha > 1.0f / 512) Blend(pixel, colours[static_cast<std::size_t>(x)], alpha);
        }
        cells[band.Width()] = cells[band.Width() + 1] = 0;
    }
}

void FillContours(const std::vector<Contour>& contours, const Fill& fill, const Canvas& canvas, Band& band) {
    const Box box = BoxOf(contours, 0, canvas);
    if (box.Empty()) return;
    const std::vector<Rgb> colours = ColumnsOf(fill, box, canvas);
    const int rows = Band::RowsFor(box);
    for (int top = box.y0; top < box.y1; top += rows) {
        band.Start(box, top, std::min(rows, box.y1 - top));
        for (const Contour& contour : contours) {
            for (std::size_t i = 0; i < contour.size(); ++i)
                band.AddEdge(contour[i], contour[(i + 1) % contour.size()]);
        }
        Composite<true>(band, canvas, colours, fill.gradient ? 1.0f : float(fill.alpha) / 255);
    }
}

// Coverage of each pixel in the band by the segment a-b of a line `width` wide: how far the
// line's edge lies beyond the pixel's centre, up to a whole pixel. Neighbouring segments keep the
// larger coverage, so joins come out round. A flush end cuts the line across at its end point.
void AddSegment(Band& band, Point a, Point b, double width, bool flushStart, bool flushEnd) {
    const double reach = width / 2 + 0.5;  // beyond it a pixel centre gets no coverage
    const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
    if (length == 0) return;
    const double ux = dx / length, uy = dy / length;
    const int firstRow = std::max(band.Top(), static_cast<int>(std::floor(std::min(a.y, b.y) - reach)));
    const int lastRow = std::min(band.Top() + band.Rows(), static_cast<int>(std::ceil(std::max(a.y, b.y) + reach)));
    for (int y = firstRow; y < lastRow; ++y) {
        const double cy = y + 0.5;
        // The part of the segment within reach of this row's centres, widened by the reach.
        double t0 = 0, t1 = 1;
        if (dy != 0) {
            t0 = std::clamp((cy - reach - a.y) / dy, 0.0, 1.0), t1 = std::clamp((cy + reach - a.y) / dy, 0.0, 1.0);
            if (t0 > t1) std::swap(t0, t1);
        } else if (std::fabs(a.y - cy) >= reach) {
            continue;
        }
        const double xa = a.x + dx * t0, xb = a.x + dx * t1;
        const int x0 = std::max(band.Left(), static_cast<int>(std::floor(std::min(xa, xb) - reach)));
        const int x1 = std::min(band.Left() + band.Width(), static_cast<int>(std::ceil(std::max(xa, xb) + reach)));
        float* cells = band.Row(y - band.Top()) - band.Left();
        for (int x = x0; x < x1; ++x) {
            const double px = x + 0.5 - a.x, py = cy - a.y;
            const double along = px * ux + py * uy, across = std::fabs(px * uy - py * ux);
            double distance = across;
            if (along < 0 && !flushStart) distance = std::hypot(px, py);
            if (along > length && !flushEnd) distance = std::hypot(px - dx, py - dy);
            double cut = 1;
            if (flushStart) cut *= std::clamp(along + 0.5, 0.0, 1.0);
            if (flushEnd) cut *= std::clamp(length - along + 0.5, 0.0, 1.0);
            const auto coverage = static_cast<float>(std::clamp(reach - distance, 0.0, 1.0) * cut);
            cells[x] = std::max(cells[x], coverage);
        }
    }
}

// Strokes each polyline. Closed ones join their last point to the first; open ones end flush.
void Stroke(const std::vector<Contour>& lines, bool closed, Colour colour, double width, const Canvas& canvas,
            Band& band) {
    if (!(width > 0)) return;
    const Box box = BoxOf(lines, width / 2 + 1, canvas);
    if (box.Empty()) return;
    const std::vector<Rgb> colours(static_cast<std::size_t>(box.x1 - box.x0), RgbOf(colour));
    const int rows = Band::RowsFor(box);
    for (int top = box.y0; top < box.y1; top += rows) {
        band.Start(box, top, std::min(rows, box.y1 - top));
        for (const Contour& line : lines) {
            const std::size_t n = line.size();
            if (n < 2) continue;
            const std::size_t segments = closed ? n : n - 1;
            for (std::size_t i = 0; i < segments; ++i)
                AddSegment(band, line[i], line[(i + 1) % n], width, !closed && i == 0, !closed && i + 1 == segments);
        }
        Composite<false>(band, canvas, colours);
    }
}

struct Painter {
    const Canvas& canvas;
    Band& band;

    void operator()(const Shape& shape) const {
        const std::vector<Contour> contours = Flatten(shape.path, canvas);
        FillContours(contours, shape.fill, canvas, band);
        Stroke(contours, true, shape.stroke, shape.strokeWidth, canvas, band);
    }
    void operator()(const Line& line) const {
        Contour points;
        for (const Point& p : line.points) points.push_back({p.x - canvas.left, p.y - canvas.top});
        Stroke({points}, false, line.colour, line.width, canvas, band);
    }
    void operator()(const Text&) const {}
};

}  // namespace

void PaintShapes(const Scene& scene, const Canvas& canvas) {
    if (canvas.width <= 0 || canvas.height <= 0) return;
    unsigned char* first = PixelAt(canvas, 0, 0);
    for (int x = 0; x < canvas.width; ++x)
        first[3 * x] = scene.background.b, first[3 * x + 1] = scene.background.g, first[3 * x + 2] = scene.background.r;
    for (int y = 1; y < canvas.height; ++y) std::memcpy(PixelAt(canvas, 0, y), first, std::size_t{3} * canvas.width);
    Band band;
    for (const Item& item : scene.items) std::visit(Painter{canvas, band}, item);
}

}  // namespace pollvane::chart
