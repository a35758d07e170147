// The GDI+ picture against the cairo picture of the same surveys. picture_agreement.sh has the
// Linux pollvane-cli write the surveys and draw them with cairo into one folder; this program
// draws each again with GDI+, reads the cairo PNG back (through GDI+'s decoder) and compares.
//
// The two painters draw one scene, so they differ only where the libraries do: how edges are
// smoothed (cairo's exact coverage, our rasteriser's exact coverage for fills and a distance ramp
// for strokes) and how glyphs are rasterised (cairo with FreeType and Liberation Sans, GDI+ with
// Arial, here Liberation Sans through Wine, drawn 4 x 4 enlarged): the shapes agree to their
// edges, the glyphs by a pixel's fraction here and there. Bounds: the mean difference of a
// channel at most kMeanTolerance of 255, and at most kFarTolerance of the pixels more than
// kFarDifference apart in any channel. Measured: means 0.4 to 2.3, and 3.4 for the 160 x 90
// picture, which is mostly text; 0.1% to 1.3% of the pixels far apart (1.9% at 160 x 90), nearly
// all in texts.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "chart/dib_probe.h"
#include "chart/gdiplus_painter.h"
#include "chart/layout.h"
#include "storage/survey_file.h"
#include "storage/win32_file.h"

namespace pollvane::chart {
namespace {

constexpr double kMeanTolerance = 6.0;
constexpr double kFarTolerance = 0.03;
constexpr int kFarDifference = 64;

std::string Folder() {
    const char* folder = std::getenv("POLLVANE_CAIRO_PICTURES");
    return folder ? folder : "";
}

std::vector<std::string> Surveys() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA((Folder() + "\\*.txt").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.push_back(found.cFileName);
    while (::FindNextFileA(search, &found));
    ::FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// The cairo PNG, decoded by GDI+ (which RenderDib has started), as rows of blue, green, red.
struct Decoded {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
};

Decoded DecodePng(const std::string& path) {
    Decoded decoded;
    std::wstring wide(path.begin(), path.end());
    Gdiplus::Bitmap bitmap(wide.c_str());
    if (bitmap.GetLastStatus() != Gdiplus::Ok) return decoded;
    decoded.width = static_cast<int>(bitmap.GetWidth());
    decoded.height = static_cast<int>(bitmap.GetHeight());
    Gdiplus::Rect all(0, 0, decoded.width, decoded.height);
    Gdiplus::BitmapData data;
    if (bitmap.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat24bppRGB, &data) != Gdiplus::Ok) return {};
    decoded.pixels.resize(static_cast<std::size_t>(decoded.width) * decoded.height * 3);
    for (int y = 0; y < decoded.height; ++y) {
        std::memcpy(decoded.pixels.data() + static_cast<std::size_t>(y) * decoded.width * 3,
                    static_cast<const unsigned char*>(data.Scan0) + static_cast<std::ptrdiff_t>(data.Stride) * y,
                    static_cast<std::size_t>(decoded.width) * 3);
    }
    bitmap.UnlockBits(&data);
    return decoded;
}

TEST(PictureAgreement, GdiplusDrawsWhatCairoDrawsWithinTheStatedTolerance) {
    const auto surveys = Surveys();
    ASSERT_FALSE(surveys.empty()) << "no survey files in \"" << Folder() << "\" (POLLVANE_CAIRO_PICTURES)";
    for (const std::string& name : surveys) {
        const std::string base = Folder() + "\\" + name.substr(0, name.size() - 4);
        SurveyRecord survey;
        const auto file = Win32InputFile::Open(base + ".txt");
        ASSERT_TRUE(file) << base;
        ReadSurveyFile(*file, survey);
        const std::string dib = RenderDib(LayOutChart(survey));
        const Decoded cairo = DecodePng(base + ".png");
        ASSERT_EQ(cairo.width, survey.sizeX) << name;
        ASSERT_EQ(cairo.height, survey.sizeY) << name;

        double sum = 0;
        long distant = 0;
        for (int y = 0; y < cairo.height; ++y) {
            for (int x = 0; x < cairo.width; ++x) {
                const Colour ours = testkit::DibPixel(dib, x, y);
                const unsigned char* theirs = cairo.pixels.data() + (static_cast<std::size_t>(y) * cairo.width + x) * 3;
                const int d[] = {std::abs(ours.b - theirs[0]), std::abs(ours.g - theirs[1]), std::abs(ours.r - theirs[2])};
                sum += d[0] + d[1] + d[2];
                distant += *std::max_element(std::begin(d), std::end(d)) > kFarDifference;
            }
        }
        const double pixels = static_cast<double>(cairo.width) * cairo.height;
        const double mean = sum / (3 * pixels), farShare = distant / pixels;
        std::printf("%-24s mean difference %.3f of 255, %.3f%% of pixels more than %d apart\n", name.c_str(), mean,
                    100 * farShare, kFarDifference);
        EXPECT_LE(mean, kMeanTolerance) << name;
        EXPECT_LE(farShare, kFarTolerance) << name;
    }
}

}  // namespace
}  // namespace pollvane::chart
