#include "chart/layout.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "chart/font_widths.h"
#include "chart/layout_parts.h"
#include "chart/text/table_shaper.h"
#include "chart/text/text_shaper.h"

// The picture's parts are laid out in their own files (chart/layout_*.cpp, sharing
// chart/layout_parts.h); this one puts the title above them and says what the picture shows.

namespace pollvane::chart {

using namespace layout;

namespace {

const std::uint16_t* WidthsOf(bool bold) { return bold ? kFontMetrics.bold : kFontMetrics.regular; }

// The picture in words: the whole title, and each slice of the first series with its share.
void Describe(Scene& scene, const ChartDescription& chart) {
    for (const auto& line : chart.titleLines) {
        if (!scene.title.empty() && !line.empty()) scene.title += ' ';
        scene.title += line;
    }
    if (chart.series.empty()) return;
    for (const auto& slice : SlicesOf(chart.series.front(), chart.startAngle)) {
        const auto label = slice.entry < chart.labels.size() ? chart.labels[slice.entry] : std::string();
        scene.summary.push_back((label.empty() ? "Slice " + std::to_string(slice.entry + 1) : label) + ": " +
                                std::to_string(std::lround(slice.share * 100)) + "%");
    }
}

}  // namespace

bool IsPictureSizeAllowed(std::int32_t sizeX, std::int32_t sizeY) {
    const auto allowed = [](std::int32_t side) { return side >= kMinPictureSide && side <= kMaxPictureSide; };
    return allowed(sizeX) && allowed(sizeY);
}

double TextWidth(std::string_view text, double size, bool bold) {
    const auto* widths = WidthsOf(bold);
    std::uint64_t units = 0;
    for (const char c : text) units += widths[static_cast<unsigned char>(c)];
    return double(units) * size / kFontMetrics.unitsPerEm;
}

Scene LayOutChart(const SurveyRecord& survey) { return LayOutChart(DescribeSurvey(survey)); }

Scene LayOutChart(const ChartDescription& chart) {
    static const text::TableShaper kTable;
    return LayOutChart(chart, kTable);
}

Scene LayOutChart(const ChartDescription& chart, const text::TextShaper& shaper) {
    if (!IsPictureSizeAllowed(chart.width, chart.height)) throw std::out_of_range(std::string(kPictureSizeMessage));
    Scene scene;
    scene.width = chart.width;
    scene.height = chart.height;
    if (!chart.background.stops.empty() && chart.background.kind == AreaFill::Kind::Solid) {
        scene.background = chart.background.stops.front().colour;
        scene.backgroundAlpha = chart.background.stops.front().alpha;
    } else if (!chart.background.stops.empty()) {
        // The gradient's or the stripes' bands are the background; where they see through, so
        // does the picture.
        scene.background = chart.background.stops.front().colour;
        if (!IsOpaque(chart.background.stops)) scene.backgroundAlpha = 0;
    }
    scene.opacity = chart.opacity;

    // The chart's own margins leave room at the sides; everything is laid out inside them.
    const Box outer = Box{0, 0, double(chart.width), double(chart.height)}.Inset(
        chart.marginLeft, chart.marginTop, chart.marginRight, chart.marginBottom);
    if (chart.background.kind != AreaFill::Kind::Solid)
        AddArea(scene, {0, 0, double(chart.width), double(chart.height)}, chart.background);
    if (chart.chartArea) AddArea(scene, outer, *chart.chartArea);

    const double width = outer.Width(), height = outer.Height();
    const double margin = std::max(2.0, std::round(std::min(width, height) * 0.03));
    const double size = std::round(2 * std::clamp(std::min(height / 16, width / 40), kLeastTextSize, 28.0)) / 2;
    // A title sized by the link keeps its size where it fits the height, else as much as fits.
    const double titleSize = chart.titleSize ? std::min(*chart.titleSize, std::max(kLeastTextSize, (height - 2 * margin) /
                                                        (double(kFontMetrics.ascent + kFontMetrics.descent) / kFontMetrics.unitsPerEm)))
                                             : size * kTitleScale;

    // The title lines stay while they fit and, at the size the picture gives them, while the pie
    // keeps at least half of the height; the last go first. A title sized by the link stays as
    // long as it fits, and without data there is no pie to keep room for.
    const bool withPie = chart.hasData;
    const Typesetter type(shaper);
    std::vector<text::ShapedText> titles;
    for (const auto& line : chart.titleLines) titles.push_back(type.Fit(line, width - 2 * margin, titleSize, true));
    const double titlePitch = titleSize * kLinePitch;
    const auto titleBottomOf = [&](std::size_t lines) {
        return margin + double(lines - 1) * titlePitch + Ascent(titleSize) + Descent(titleSize);
    };
    const auto titleStays = [&](std::size_t lines) {
        if (titleBottomOf(lines) > height) return false;
        return !withPie || chart.titleSize || height - titleBottomOf(lines) - 2 * margin >= height / 2;
    };
    while (!titles.empty() && !titleStays(titles.size())) titles.pop_back();
    if (std::all_of(titles.begin(), titles.end(), [](const auto& line) { return line.text.empty(); })) titles.clear();
    // Below the title: the legend, then the pie with its labels in what the legend leaves.
    Box area = outer;
    if (!titles.empty()) area.top += titleBottomOf(titles.size());
    area = AddLegend(scene, type, chart, area, margin, chart.legendSize.value_or(size), withPie);
    if (withPie) AddPieAndLabels(scene, type, chart, area, margin, size, !titles.empty());

    Describe(scene, chart);
    std::optional<MapArea> titleArea;  // one area around all the title's lines
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (titles[i].text.empty()) continue;
        const double centre = outer.top + (margin + titleBottomOf(1)) / 2 + double(i) * titlePitch;
        double x = outer.left + width / 2;
        auto anchor = Anchor::Middle;
        if (chart.titleAlignment == TitleAlignment::Left) x = outer.left + margin, anchor = Anchor::Start;
        if (chart.titleAlignment == TitleAlignment::Right) x = outer.right - margin, anchor = Anchor::End;
        auto text = Typesetter::Make(std::move(titles[i]), x, centre, anchor, chart.titleColour);
        if (!titleArea) titleArea = MapArea{MapArea::Kind::Title, 0, 0, {}, text.left, text.top, text.right, text.bottom, 0};
        titleArea->left = std::min(titleArea->left, text.left);
        titleArea->right = std::max(titleArea->right, text.right);
        titleArea->bottom = text.bottom;
        scene.items.emplace_back(std::move(text));
    }
    if (titleArea) scene.areas.push_back(std::move(*titleArea));
    return scene;
}

}  // namespace pollvane::chart
