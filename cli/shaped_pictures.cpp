#include <memory>
#include <string_view>

#include "chart/cairo_painter.h"
#include "chart/image_map.h"
#include "chart/layout.h"
#include "chart/svg.h"
#include "chart/text/cairo_glyphs.h"
#include "chart/text/cjk_region_names.h"
#include "chart/text/freetype_outlines.h"
#include "chart/text/harfbuzz_shaper.h"
#include "cli/pictures.h"
#include "cli/system.h"

namespace pollvane::cli {
namespace {

chart::text::CjkRegion chosenRegion = chart::text::kDefaultCjkRegion;

// The Debian package that installs a font file of the list, for the warning.
std::string_view PackageOf(std::string_view path) {
    if (path.find("/liberation2/") != std::string_view::npos) return "fonts-liberation2";
    if (path.find("NotoSansCJK") != std::string_view::npos) return "fonts-noto-cjk";
    if (path.find("NotoColorEmoji") != std::string_view::npos) return "fonts-noto-color-emoji";
    return "fonts-noto-core";
}

// Made on the first picture and kept to the end of the process: reading the fonts costs more than
// drawing a picture, and a batch draws many.
struct Fonts {
    chart::text::HarfBuzzShaper shaper;
    chart::text::CairoGlyphs glyphs{shaper};
    chart::text::FreeTypeOutlines outlines{shaper};

    explicit Fonts(const chart::text::ShaperOptions& options) : shaper(options) {}
};

const Fonts& LoadedFonts() {
    static const std::unique_ptr<const Fonts> fonts = [] {
        chart::text::ShaperOptions options;
        options.cjkRegion = chosenRegion;
        // A user's own machine may lack a font package (they are recommended, not required):
        // the picture is still worth having, and the warning says what its boxes mean.
        options.requireAllFonts = false;
        auto made = std::make_unique<const Fonts>(options);
        for (const auto& path : made->shaper.MissingFontFiles())
            WriteStandardError(ShownName(Stream::Err, "pollvane-cli: " + path +
                                                          ": missing; texts that need it show boxes (install " +
                                                          std::string(PackageOf(path)) + ")") +
                               "\n");
        return made;
    }();
    return *fonts;
}

}  // namespace

std::vector<std::string> CjkRegionNames() {
    std::vector<std::string> names{std::string(chart::text::NameOfCjkRegion(chart::text::kDefaultCjkRegion))};
    for (const auto& entry : chart::text::kCjkRegionNames)
        if (entry.region != chart::text::kDefaultCjkRegion) names.emplace_back(entry.name);
    return names;
}

void ChooseCjkRegion(const std::string& name) {
    if (const auto region = chart::text::CjkRegionNamed(name)) chosenRegion = *region;
}

chart::Scene LayOutPicture(const chart::ChartDescription& chart) { return chart::LayOutChart(chart, LoadedFonts().shaper); }

std::string PictureBytes(const chart::ChartDescription& chart, const std::string& format) {
    const Fonts& fonts = LoadedFonts();
    const chart::Scene scene = chart::LayOutChart(chart, fonts.shaper);
    if (format == "json") return chart::WriteImageMap(scene);
    if (format == "svg") return chart::WriteSvg(scene, &fonts.outlines);
    return chart::RenderPng(scene, fonts.glyphs);
}

}  // namespace pollvane::cli
