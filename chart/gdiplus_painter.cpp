#include "chart/gdiplus_painter.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <memory>
#include <stdexcept>
#include <vector>

#include "chart/png.h"

namespace pollvane::chart {
namespace {

namespace gp = Gdiplus;

void Check(gp::Status status, const char* what) {
    if (status == gp::Ok) return;
    if (status == gp::OutOfMemory) throw std::runtime_error("Out of memory while drawing the chart picture.");
    throw std::runtime_error(std::string("The chart picture could not be drawn: ") + what + " failed.");
}

// GDI+ from the first picture until the process ends. Not per call: the GDI+ headers keep the
// generic font family and string format in process-wide caches, which a shutdown would leave
// pointing at freed objects.
class GdiplusSession {
public:
    GdiplusSession() {
        gp::GdiplusStartupInput input;
        Check(gp::GdiplusStartup(&token_, &input, nullptr), "starting GDI+");
    }
    ~GdiplusSession() { gp::GdiplusShutdown(token_); }
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;

private:
    ULONG_PTR token_ = 0;
};

// Pollvane.exe loads GDI+ on first use, through the delay-load thunk of binutils' dlltool, which
// on x64 does not keep xmm0-xmm3: the first call of a function through it gets garbage for the
// float arguments passed in those registers, and the picture comes out blank. So each function
// that takes a float by value is called once here with no object, which binds it (and fails
// harmlessly, as it does where GDI+ is linked the usual way). Any such function the painter comes
// to use belongs in this list.
void BindFloatFunctions() {
    namespace flat = gp::DllExports;
    flat::GdipAddPathLine(nullptr, 0, 0, 0, 0);
    flat::GdipAddPathBezier(nullptr, 0, 0, 0, 0, 0, 0, 0, 0);
    flat::GdipCreateFont(nullptr, 0, 0, gp::UnitPixel, nullptr);
    flat::GdipCreateMatrix2(0, 0, 0, 0, 0, 0, nullptr);
    flat::GdipCreatePen1(0, 0, gp::UnitPixel, nullptr);
}

void StartGdiplus() {
    static const GdiplusSession session;
    static const bool bound = (BindFloatFunctions(), true);
    (void)bound;
}

gp::Color ColourOf(Colour colour) { return gp::Color(255, colour.r, colour.g, colour.b); }

gp::PointF PointOf(double x, double y) { return gp::PointF(static_cast<gp::REAL>(x), static_cast<gp::REAL>(y)); }

// The scene's arcs run along the ellipse by its parameter t, as cairo's do; GDI+'s own arcs take
// polar angles. Cubic Béziers of at most a quarter turn each follow the parameter exactly as
// cairo's own approximation does.
void AddArc(gp::GraphicsPath& path, const PathStep& arc) {
    const double pi = 3.14159265358979323846;
    const double sweep = arc.endAngle - arc.startAngle;
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (pi / 2) - 1e-9)));
    const double step = sweep / pieces;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    auto at = [&](double t) { return PointOf(arc.cx + arc.rx * std::cos(t), arc.cy + arc.ry * std::sin(t)); };
    auto tangent = [&](double t) { return PointOf(-arc.rx * std::sin(t), arc.ry * std::cos(t)); };
    for (int i = 0; i < pieces; ++i) {
        const double t0 = arc.startAngle + step * i, t1 = t0 + step;
        const gp::PointF p0 = at(t0), p3 = at(t1), d0 = tangent(t0), d1 = tangent(t1);
        const auto kf = static_cast<gp::REAL>(k);
        path.AddBezier(p0, gp::PointF(p0.X + kf * d0.X, p0.Y + kf * d0.Y), gp::PointF(p3.X - kf * d1.X, p3.Y - kf * d1.Y),
                       p3);
    }
}

// GDI+ joins each added line or curve to the end of the one before by a straight line, as the
// scene asks; a MoveTo starts a new figure. Each figure is closed by a line of its own: Wine's GDI+
// fills the closing edge of a figure but does not stroke it.
void BuildPath(gp::GraphicsPath& path, const std::vector<PathStep>& steps) {
    gp::PointF start, current;
    bool open = false;  // a figure has a current point
    auto closeFigure = [&] {
        if (!open) return;
        if (!current.Equals(start)) path.AddLine(current, start);
        path.CloseFigure();
    };
    for (const PathStep& step : steps) {
        switch (step.kind) {
            case PathStep::Kind::MoveTo:
                closeFigure();
                path.StartFigure();
                start = current = PointOf(step.to.x, step.to.y);
                open = true;
                break;
            case PathStep::Kind::LineTo: {
                const gp::PointF to = PointOf(step.to.x, step.to.y);
                if (open) path.AddLine(current, to);
                else start = to;
                current = to;
                open = true;
                break;
            }
            case PathStep::Kind::Arc: {
                const gp::PointF from = PointOf(step.cx + step.rx * std::cos(step.startAngle),
                                                step.cy + step.ry * std::sin(step.startAngle));
                // After a MoveTo nothing is in the figure yet to join the arc to.
                if (open && !from.Equals(current)) path.AddLine(current, from);
                if (!open) start = from;
                AddArc(path, step);
                current = PointOf(step.cx + step.rx * std::cos(step.endAngle), step.cy + step.ry * std::sin(step.endAngle));
                open = true;
                break;
            }
        }
    }
    closeFigure();
}

// A three-stop gradient that keeps its edge colours beyond x0 and x1 for a pixel, as cairo's
// padded gradient does: a GDI+ linear gradient repeats itself, which would put the right edge's
// colour on the leftmost column.
std::unique_ptr<gp::Brush> BrushFor(const Fill& fill) {
    if (!fill.gradient || !(fill.x1 > fill.x0)) return std::make_unique<gp::SolidBrush>(ColourOf(fill.colour));
    const double from = fill.x0 - 1, to = fill.x1 + 1, width = to - from;
    auto brush = std::make_unique<gp::LinearGradientBrush>(PointOf(from, 0), PointOf(to, 0), ColourOf(fill.left),
                                                           ColourOf(fill.right));
    const gp::Color colours[] = {ColourOf(fill.left), ColourOf(fill.left), ColourOf(fill.middle),
                                 ColourOf(fill.right), ColourOf(fill.right)};
    const gp::REAL positions[] = {0, static_cast<gp::REAL>(1 / width), 0.5f,
                                  static_cast<gp::REAL>(1 - 1 / width), 1};
    Check(brush->SetInterpolationColors(colours, positions, 5), "a gradient");
    return brush;
}

void Paint(gp::Graphics& graphics, const Shape& shape) {
    gp::GraphicsPath path;
    BuildPath(path, shape.path);
    const auto brush = BrushFor(shape.fill);
    Check(graphics.FillPath(brush.get(), &path), "filling a shape");
    if (shape.strokeWidth <= 0) return;
    gp::Pen pen(ColourOf(shape.stroke), static_cast<gp::REAL>(shape.strokeWidth));
    pen.SetLineJoin(gp::LineJoinRound);
    Check(graphics.DrawPath(&pen, &path), "outlining a shape");
}

void Paint(gp::Graphics& graphics, const Line& line) {
    if (line.points.size() < 2) return;
    std::vector<gp::PointF> points;
    for (const Point& point : line.points) points.push_back(PointOf(point.x, point.y));
    gp::Pen pen(ColourOf(line.colour), static_cast<gp::REAL>(line.width));
    Check(graphics.DrawLines(&pen, points.data(), static_cast<INT>(points.size())), "a line");
}

// The text as UTF-16 from the ANSI code page. Controls become U+FFFD, as in every other output of
// the picture: a font has no glyph for them, and GDI+ would act on some (a tab, a line break).
std::wstring WideOf(const std::string& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
    for (wchar_t& c : wide) {
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) c = 0xFFFD;
    }
    return wide;
}

// Arial, as the layout measured; where it is missing, one of its metric twins, which keep the
// layout's widths (Liberation Sans is what Linux draws with); then the generic sans serif; where
// that is missing too (Wine without its own fonts has neither), an installed family named sans
// serif, or else the first installed one. A family that is not found would draw nothing at all,
// and say so only in its status.
class Fonts {
public:
    Fonts() {
        for (const wchar_t* name : {L"Arial", L"Liberation Sans", L"Arimo"}) {
            named_ = std::make_unique<gp::FontFamily>(name);
            family_ = named_.get();
            if (family_->IsAvailable()) return;
        }
        family_ = gp::FontFamily::GenericSansSerif();
        if (family_ && family_->IsAvailable()) return;
        family_ = InstalledSansSerif();
        if (!family_) Check(gp::FontFamilyNotFound, "finding a font");
    }
    const gp::FontFamily& Family() const { return *family_; }

private:
    const gp::FontFamily* InstalledSansSerif() {
        const gp::InstalledFontCollection collection;
        const INT count = collection.GetFamilyCount();
        if (count <= 0) return nullptr;
        installed_.reset(new gp::FontFamily[static_cast<std::size_t>(count)]);
        INT found = 0;
        if (collection.GetFamilies(count, installed_.get(), &found) != gp::Ok) return nullptr;
        const gp::FontFamily* first = nullptr;
        for (INT i = 0; i < found; ++i) {
            const gp::FontFamily& family = installed_[static_cast<std::size_t>(i)];
            WCHAR name[LF_FACESIZE] = L"";
            if (!family.IsStyleAvailable(gp::FontStyleRegular) || family.GetFamilyName(name) != gp::Ok) continue;
            if (std::wcsstr(name, L"Sans") && !std::wcsstr(name, L"Mono")) return &family;
            if (!first) first = &family;
        }
        return first;
    }

    std::unique_ptr<gp::FontFamily> named_;
    std::unique_ptr<gp::FontFamily[]> installed_;
    const gp::FontFamily* family_;
};

void Paint(gp::Graphics& graphics, const Fonts& fonts, const Text& text) {
    const std::wstring wide = WideOf(text.text);
    if (wide.empty()) return;
    const gp::FontFamily& family = fonts.Family();
    const INT style = text.bold && family.IsStyleAvailable(gp::FontStyleBold) ? gp::FontStyleBold : gp::FontStyleRegular;
    gp::Font font(&family, static_cast<gp::REAL>(text.size), style, gp::UnitPixel);
    Check(font.GetLastStatus(), "making a font");

    // Anchored by the width the layout reserved, from the committed advance widths: Arial's own,
    // and GDI+ under Wine measures only to whole pixels. Typographic: no padding before the text.
    const gp::StringFormat* typographic = gp::StringFormat::GenericTypographic();
    if (!typographic) Check(gp::GenericError, "a text format");
    gp::StringFormat format(typographic);
    format.SetFormatFlags(format.GetFormatFlags() | gp::StringFormatFlagsNoWrap | gp::StringFormatFlagsNoClip);
    const double width = text.right - text.left;
    double left = text.x;
    if (text.anchor == Anchor::Middle) left -= width / 2;
    if (text.anchor == Anchor::End) left -= width;
    const double ascent = text.size * family.GetCellAscent(style) / family.GetEmHeight(style);

    gp::SolidBrush brush(ColourOf(text.colour));
    Check(graphics.DrawString(wide.c_str(), static_cast<INT>(wide.size()), &font, PointOf(left, text.baseline - ascent),
                              &format, &brush),
          "drawing a text");
}

struct Painter {
    const Fonts& fonts;
    gp::Graphics& graphics;
    void operator()(const Shape& shape) const { Paint(graphics, shape); }
    void operator()(const Line& line) const { Paint(graphics, line); }
    void operator()(const Text& text) const { Paint(graphics, fonts, text); }
};

std::size_t DibStride(int width) { return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}; }

// Wine's GDI+ anti-aliases texts but fills and strokes shapes with hard edges, whatever the
// smoothing mode. So the scene is drawn enlarged, s times in each direction, and each s x s block
// of pixels averaged into one: smooth edges on Windows and under Wine alike. Drawing costs grow
// with the enlarged area, so large pictures are enlarged less, down to not at all (where only
// Windows' own smoothing remains), which keeps any picture within about a second. Drawn in strips
// of rows, so that even the largest picture needs only a few megabytes at a time.
constexpr double kEnlargedPixels = 16e6;
constexpr std::size_t kStripBytes = std::size_t{16} << 20;

int EnlargementFor(const Scene& scene) {
    const double pixels = static_cast<double>(scene.width) * scene.height;
    for (int s = 4; s > 1; --s) {
        if (pixels * s * s <= kEnlargedPixels) return s;
    }
    return 1;
}

BITMAPINFOHEADER DibHeader(int width, int height) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;  // bottom-up
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(DibStride(width) * static_cast<std::size_t>(height));
    return header;
}

// Draws the scene's rows top to top + rows - 1, enlarged s times, and averages them into `dib`.
void PaintStrip(const Scene& scene, const Fonts& fonts, int s, int top, int rows, std::string& dib) {
    const int width = scene.width;
    gp::Bitmap bitmap(width * s, rows * s, PixelFormat24bppRGB);
    Check(bitmap.GetLastStatus(), "making the bitmap");
    {
        gp::Graphics graphics(&bitmap);
        Check(graphics.GetLastStatus(), "drawing on the bitmap");
        graphics.SetSmoothingMode(gp::SmoothingModeAntiAlias);
        graphics.SetPixelOffsetMode(gp::PixelOffsetModeHalf);
        // Grey-scale anti-aliasing without hinting: ClearType's colour fringes do not belong in a
        // file, and hinting would move the glyphs off the advance widths the layout used.
        graphics.SetTextRenderingHint(gp::TextRenderingHintAntiAlias);
        Check(graphics.Clear(ColourOf(scene.background)), "clearing the bitmap");
        const gp::Matrix enlarge(static_cast<gp::REAL>(s), 0, 0, static_cast<gp::REAL>(s), 0,
                                 static_cast<gp::REAL>(-top * s));
        Check(graphics.SetTransform(&enlarge), "enlarging the drawing");
        for (const Item& item : scene.items) std::visit(Painter{fonts, graphics}, item);
    }

    gp::Rect all(0, 0, width * s, rows * s);
    gp::BitmapData data;
    Check(bitmap.LockBits(&all, gp::ImageLockModeRead, PixelFormat24bppRGB, &data), "reading the picture");
    const auto* pixels = static_cast<const unsigned char*>(data.Scan0);
    const std::size_t stride = DibStride(width);
    std::vector<unsigned> sums(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < rows; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int sy = 0; sy < s; ++sy) {
            const unsigned char* row = pixels + static_cast<std::ptrdiff_t>(data.Stride) * (y * s + sy);
            for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
                for (std::size_t k = 0; k < static_cast<std::size_t>(s); ++k, row += 3) {
                    sums[x * 3] += row[0], sums[x * 3 + 1] += row[1], sums[x * 3 + 2] += row[2];
                }
            }
        }
        // GDI+ keeps 24-bit pixels in blue, green, red order, as a DIB does; the rows go bottom up.
        char* out = dib.data() + sizeof(BITMAPINFOHEADER) + stride * static_cast<std::size_t>(scene.height - 1 - (top + y));
        for (std::size_t i = 0; i < sums.size(); ++i) out[i] = static_cast<char>((sums[i] + s * s / 2) / (s * s));
    }
    bitmap.UnlockBits(&data);
}

CLSID PngEncoder() {
    UINT count = 0, size = 0;
    Check(gp::GetImageEncodersSize(&count, &size), "finding the PNG encoder");
    std::vector<unsigned char> buffer(size);
    auto* encoders = reinterpret_cast<gp::ImageCodecInfo*>(buffer.data());
    Check(gp::GetImageEncoders(count, size, encoders), "finding the PNG encoder");
    for (UINT i = 0; i < count; ++i) {
        if (std::wcscmp(encoders[i].MimeType, L"image/png") == 0) return encoders[i].Clsid;
    }
    throw std::runtime_error("The chart picture could not be drawn: GDI+ has no PNG encoder.");
}

struct ReleaseStream {
    void operator()(IStream* stream) const { stream->Release(); }
};

}  // namespace

std::string RenderDib(const Scene& scene) {
    if (scene.width <= 0 || scene.height <= 0) throw std::runtime_error("The chart picture has no pixels.");
    StartGdiplus();
    const BITMAPINFOHEADER header = DibHeader(scene.width, scene.height);
    std::string dib(sizeof header + header.biSizeImage, '\0');
    std::memcpy(dib.data(), &header, sizeof header);
    const Fonts fonts;
    const int s = EnlargementFor(scene);
    const std::size_t rowBytes = static_cast<std::size_t>(scene.width) * s * s * 3;
    const int strip = static_cast<int>(std::max<std::size_t>(1, kStripBytes / rowBytes));
    for (int top = 0; top < scene.height; top += strip)
        PaintStrip(scene, fonts, s, top, std::min(strip, scene.height - top), dib);
    return dib;
}

std::string PngFromDib(const std::string& dib) {
    BITMAPINFOHEADER header;
    if (dib.size() < sizeof header) throw std::runtime_error("The chart picture is no bitmap.");
    std::memcpy(&header, dib.data(), sizeof header);
    const std::size_t rows = dib.size() - sizeof header;
    if (header.biBitCount != 24 || header.biWidth <= 0 || header.biHeight <= 0 ||
        rows < DibStride(header.biWidth) * static_cast<std::size_t>(header.biHeight))
        throw std::runtime_error("The chart picture is no bitmap.");

    StartGdiplus();
    IStream* raw = nullptr;
    if (FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, &raw))) Check(gp::OutOfMemory, "encoding the PNG file");
    const std::unique_ptr<IStream, ReleaseStream> stream(raw);
    {
        gp::Bitmap bitmap(reinterpret_cast<const BITMAPINFO*>(dib.data()),
                          const_cast<char*>(dib.data() + sizeof header));
        Check(bitmap.GetLastStatus(), "reading the bitmap");
        const CLSID png = PngEncoder();
        Check(bitmap.Save(stream.get(), &png, nullptr), "encoding the PNG file");
    }
    STATSTG stat{};
    HGLOBAL memory = nullptr;
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || FAILED(::GetHGlobalFromStream(stream.get(), &memory)))
        throw std::runtime_error("The chart picture could not be drawn: encoding the PNG file failed.");
    const void* bytes = ::GlobalLock(memory);
    if (!bytes) Check(gp::OutOfMemory, "encoding the PNG file");
    std::string png(static_cast<const char*>(bytes), static_cast<std::size_t>(stat.cbSize.QuadPart));
    ::GlobalUnlock(memory);
    return png;
}

std::string RenderPng(const Scene& scene) { return PngFromDib(RenderDib(scene)); }

}  // namespace pollvane::chart
