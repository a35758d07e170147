#include "chart/layout_parts.h"

#include <algorithm>
#include <cmath>

namespace pollvane::chart::layout {

namespace {

// The legend's k-th line: its colour swatch, and its text beside it, shortened to `textWidth`.
void AddLegendEntry(Scene& scene, const Typesetter& type, const ChartDescription& chart, std::size_t k, double textWidth,
                    double x, double centreY, double size, Colour swatchColour) {
    const double swatch = size * 0.8;
    const Box box{x, centreY - swatch / 2, x + swatch, centreY + swatch / 2};
    AddPolygon(scene, box.Corners(), swatchColour);
    // The image map names the entry by its place in the link's list.
    const std::size_t entry = k < chart.legendEntries.size() ? chart.legendEntries[k] : k;
    MapArea area{MapArea::Kind::Legend, 0, entry, {}, box.left, box.top, box.right, box.bottom, 0};
    auto shown = type.Fit(chart.legend[k], textWidth, size, false);
    if (!shown.text.empty()) {
        auto text = Typesetter::Make(std::move(shown), x + swatch + size * 0.4, centreY, Anchor::Start, chart.legendColour);
        area.right = text.right;
        area.top = std::min(area.top, text.top);
        area.bottom = std::max(area.bottom, text.bottom);
        scene.items.emplace_back(std::move(text));
    }
    scene.areas.push_back(std::move(area));
}

// Widths for columns that need `needs` and share `room`: each gets what it needs where that is
// no more than an even share, and the rest is shared evenly by the wider ones.
std::vector<double> ShareRoom(const std::vector<double>& needs, double room) {
    std::vector<std::size_t> narrowFirst(needs.size());
    for (std::size_t k = 0; k < needs.size(); ++k) narrowFirst[k] = k;
    std::stable_sort(narrowFirst.begin(), narrowFirst.end(), [&needs](auto a, auto b) { return needs[a] < needs[b]; });
    std::vector<double> widths(needs.size());
    double left = std::max(0.0, room);
    for (std::size_t i = 0; i < narrowFirst.size(); ++i) {
        const auto k = narrowFirst[i];
        widths[k] = std::min(needs[k], left / double(needs.size() - i));
        left -= widths[k];
    }
    return widths;
}

}  // namespace

// Lays out the legend inside `area` at its position, and returns what it leaves of the area.
// Every entry shows: rows and columns are added as the room asks, each as wide as its widest
// text, and texts are shortened only where the room cannot hold them whole. Beside a pie the
// legend takes at most 40% of the width, above or below it half of the height.
Box AddLegend(Scene& scene, const Typesetter& type, const ChartDescription& chart, Box area, double margin, double size,
              bool withPie) {
    const std::size_t count = chart.legend.size();
    if (count == 0) return area;
    const auto colourOf = [&chart](std::size_t k) {
        return k < chart.legendColours.size() ? chart.legendColours[k] : SliceColour(k);
    };
    const double lead = size * 1.2;  // swatch and space before the text
    const double spacing = size;     // between entries side by side
    const double pitch = size * kLinePitch;
    std::vector<double> needs(count);
    for (std::size_t k = 0; k < count; ++k) needs[k] = lead + type.Width(chart.legend[k], size, false);
    const auto position = chart.legendPosition;
    const double rowWidth = area.Width() - 2 * margin;
    const double shareOfHeight = withPie ? area.Height() / 2 - margin : area.Height() - 2 * margin;
    const auto linesIn = [pitch](double height) { return static_cast<std::size_t>(std::max(0.0, std::floor(height / pitch))); };
    // Each column at least as wide as a swatch and its space: entries past what such columns
    // hold are left out, as nothing of them would show.
    const auto columnsIn = [lead, spacing](double width) {
        return static_cast<std::size_t>(std::max(0.0, std::floor((width + spacing) / (lead + spacing))));
    };

    if (position == LegendPosition::Top || position == LegendPosition::Bottom) {
        const auto maxRows = linesIn(shareOfHeight);
        if (maxRows == 0 || rowWidth <= lead) return area;
        // Rows of entries at their own widths, as many as fit across; a grid of shortened
        // entries where that takes more rows than there is room for.
        std::vector<std::vector<std::size_t>> rows(1);
        double used = 0;
        for (std::size_t k = 0; k < count; ++k) {
            if (!rows.back().empty() && used + spacing + needs[k] > rowWidth) {
                rows.emplace_back();
                used = 0;
            }
            used += (rows.back().empty() ? 0 : spacing) + needs[k];
            rows.back().push_back(k);
        }
        std::vector<double> widths = needs;
        if (rows.size() > maxRows) {
            const std::size_t columns = std::min((count + maxRows - 1) / maxRows, columnsIn(rowWidth));
            const std::size_t shown = std::min(count, columns * maxRows);
            rows.assign((shown + columns - 1) / columns, {});
            std::vector<double> columnNeeds(columns);
            for (std::size_t k = 0; k < shown; ++k) {
                rows[k / columns].push_back(k);
                columnNeeds[k % columns] = std::max(columnNeeds[k % columns], needs[k]);
            }
            const auto columnWidths = ShareRoom(columnNeeds, rowWidth - spacing * double(columns - 1));
            for (std::size_t k = 0; k < shown; ++k) widths[k] = columnWidths[k % columns];
        }
        const double blockHeight = double(rows.size()) * pitch;
        const double top = position == LegendPosition::Top ? area.top + margin : area.bottom - margin - blockHeight;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            double total = spacing * double(rows[r].size() - 1);
            for (const auto k : rows[r]) total += std::min(widths[k], rowWidth);
            double x = area.left + (area.Width() - total) / 2;
            for (const auto k : rows[r]) {
                const double width = std::min(widths[k], rowWidth);
                AddLegendEntry(scene, type, chart, k, width - lead, x, top + pitch * (double(r) + 0.5), size, colourOf(k));
                x += width + spacing;
            }
        }
        if (position == LegendPosition::Top) area.top += margin + blockHeight;
        else area.bottom -= margin + blockHeight;
        return area;
    }

    // Columns of lines: beside the pie, or above or below it in the middle.
    const bool beside = position == LegendPosition::Right || position == LegendPosition::Left;
    const auto lines = linesIn(beside ? area.Height() - 2 * margin : shareOfHeight);
    const double maxWidth = beside && withPie ? area.Width() * 0.4 : rowWidth;
    const std::size_t columns = std::min(lines == 0 ? 0 : (count + lines - 1) / lines, columnsIn(maxWidth));
    if (columns == 0) return area;
    const std::size_t shown = std::min(count, columns * lines);
    const std::size_t rows = (shown + columns - 1) / columns;
    std::vector<double> columnNeeds(columns);
    for (std::size_t k = 0; k < shown; ++k) columnNeeds[k / rows] = std::max(columnNeeds[k / rows], needs[k]);
    const auto columnWidths = ShareRoom(columnNeeds, maxWidth - spacing * double(columns - 1));
    double blockWidth = spacing * double(columns - 1);
    for (const double width : columnWidths) blockWidth += width;
    const double blockHeight = double(rows) * pitch;
    double x = area.left + margin, top = area.top + (area.Height() - blockHeight) / 2;
    if (position == LegendPosition::Right) x = area.right - margin - blockWidth;
    if (!beside) {
        x = area.left + (area.Width() - blockWidth) / 2;
        top = position == LegendPosition::TopVertical ? area.top + margin : area.bottom - margin - blockHeight;
    }
    for (std::size_t c = 0; c < columns; ++c) {
        for (std::size_t k = c * rows; k < std::min(shown, (c + 1) * rows); ++k)
            AddLegendEntry(scene, type, chart, k, columnWidths[c] - lead, x, top + pitch * (double(k - c * rows) + 0.5), size,
                           colourOf(k));
        x += columnWidths[c] + spacing;
    }
    switch (position) {
        case LegendPosition::Right: area.right -= blockWidth + margin; break;
        case LegendPosition::Left: area.left += blockWidth + margin; break;
        case LegendPosition::TopVertical: area.top += margin + blockHeight; break;
        default: area.bottom -= margin + blockHeight; break;
    }
    return area;
}

}  // namespace pollvane::chart::layout
