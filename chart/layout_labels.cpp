#include "chart/layout_parts.h"

#include <array>
#include <utility>

namespace pollvane::chart::layout {

namespace {

struct Label {
    text::ShapedText text;
    double mid;    // the slice's middle angle
    double share;  // who gives way when a column is full
    Point elbow;   // where the leader leaves the pie's surroundings
    double y = 0;  // the centre line of the text
    std::size_t entry = 0;  // the slice's, for the image map
};

// Stacks one column's labels as near to their slices as the column allows, a line apart, all
// between top and bottom. Labels of the smallest slices give way when there are more than lines.
void StackColumn(std::vector<Label>& column, double top, double bottom, double pitch) {
    const auto lines = static_cast<std::size_t>(std::max(0.0, std::floor((bottom - top) / pitch)));
    if (column.size() > lines) {
        std::stable_sort(column.begin(), column.end(), [](const Label& a, const Label& b) { return a.share > b.share; });
        column.resize(lines);
    }
    std::sort(column.begin(), column.end(), [](const Label& a, const Label& b) { return a.elbow.y < b.elbow.y; });
    double previous = top + pitch / 2 - pitch;
    for (auto& label : column) previous = label.y = std::max(label.elbow.y, previous + pitch);
    double next = bottom - pitch / 2 + pitch;
    for (auto it = column.rbegin(); it != column.rend(); ++it) next = it->y = std::min(it->y, next - pitch);
}


}  // namespace

// The pie in `area` with its labels beside it, each tied to its slice by a leader line. The
// leaders never cross: each leaves its slice along its middle to an ellipse around the pie,
// runs level to that ellipse's widest point, and only then turns to its label; the labels keep
// the order of the points where they left the ellipse.
void AddPieAndLabels(Scene& scene, const Typesetter& type, const ChartDescription& chart, const Box& area, double margin, double pictureSize,
                     bool belowTitle) {
    const bool flat = chart.kind != PieKind::ThreeD;
    const bool rings = chart.kind == PieKind::Concentric && chart.series.size() > 1;
    const double tilt = flat ? 1.0 : kTilt, depth = flat ? 0.0 : kDepth;
    const auto slices = chart.series.empty() ? std::vector<Slice>() : SlicesOf(chart.series.front(), chart.startAngle);
    const double pieTop = area.top + margin;
    const double pieRoom = std::max(0.0, area.bottom - margin - pieTop);
    const double rxByHeight = pieRoom / (2 * tilt + depth);
    const double labelsTop = belowTitle ? area.top + margin / 2 : area.top + margin;
    const double labelsBottom = area.bottom - margin;

    std::vector<std::pair<const Slice*, std::string_view>> labelled;
    std::array<std::size_t, 2> perSide{};
    for (const auto& slice : slices)
        if (slice.entry < chart.labels.size() && !chart.labels[slice.entry].empty()) {
            labelled.emplace_back(&slice, chart.labels[slice.entry]);
            ++perSide[slice.OnRight()];
        }
    // A column with more labels than lines takes a smaller size, down to the least the picture
    // uses, before the labels of the smallest slices give way.
    const double most = double(std::max(perSide[0], perSide[1]));
    double labelSize = pictureSize;
    if (most > 0)
        labelSize = std::clamp(std::floor(2 * (labelsBottom - labelsTop) / (most * kLinePitch)) / 2,
                               std::min(kLeastTextSize, pictureSize), pictureSize);
    const double gap = labelSize;  // between the pie and its labels, where the leaders bend
    const double pitch = labelSize * kLinePitch;

    // Each side's column is as wide as its widest label; the pie takes the rest. Labels give way
    // before the pie does only where it is down to kLeastPieSize of the size it has alone (less
    // than a radius of a fifth of the width, so that a wide picture's labels get room too): then
    // they are shortened instead. What one side does not need goes to the other, and the pie
    // stands as near the middle as the columns let it.
    std::array<double, 2> need{};  // left, right
    std::vector<text::ShapedText> wholes;
    for (const auto& [slice, label] : labelled) {
        wholes.push_back(type.Whole(label, labelSize, false));
        need[slice->OnRight()] = std::max(need[slice->OnRight()], wholes.back().width);
    }
    const double inner = area.Width() - 2 * margin - 2 * gap;
    const double rxAlone = std::max(0.0, std::min(rxByHeight, (area.Width() - 2 * margin) / 2));
    double rx = std::max(0.0, std::min(rxByHeight, std::max((inner - need[0] - need[1]) / 2, rxAlone * kLeastPieSize)));
    const double room = std::max(0.0, inner - 2 * rx);
    std::array<double, 2> column{};
    column[0] = std::min(need[0], std::max(room / 2, room - need[1]));
    column[1] = std::min(need[1], room - column[0]);
    // A side shows labels when something of one of them fits: its first character and an
    // ellipsis at least. With no label anywhere the pie takes the whole width.
    std::array<bool, 2> sideLabelled{};
    std::vector<text::ShapedText> fitted;
    for (std::size_t i = 0; i < labelled.size(); ++i) {
        const bool onRight = labelled[i].first->OnRight();
        fitted.push_back(type.FitLabel(labelled[i].second, column[onRight], labelSize, wholes[i]));
        if (!fitted.back().text.empty()) sideLabelled[onRight] = true;
    }
    if (!sideLabelled[0] && !sideLabelled[1]) {
        rx = rxAlone;
        column = {0, 0};
    }
    const double leftmost = area.left + margin + column[0] + (column[0] > 0 ? gap : 0) + rx;
    const double rightmost = area.right - margin - column[1] - (column[1] > 0 ? gap : 0) - rx;
    Pie pie{std::clamp(area.left + area.Width() / 2, leftmost, std::max(leftmost, rightmost)), 0, rx, rx * tilt,
            rx * depth, std::max(1.0, rx / 120)};
    pie.cy = pieTop + (pieRoom - (2 * pie.ry + pie.depth)) / 2 + pie.ry;

    // Margins can leave the pie no room at all: then neither it nor its labels show.
    if (!(rx > 0)) return;
    AddPie(scene, pie, chart, slices, flat, rings);

    // The elbows lie on an ellipse around the pie that stays between the labels' top and bottom,
    // below the title; in front, the wall is the pie's edge.
    const double elbowRx = rx + gap / 2;
    const double elbowRy = std::max(pie.ry, std::min({pie.ry + gap / 2, pie.cy - labelsTop, labelsBottom - pie.depth - pie.cy}));
    // Labels belong to the first series: of concentric rings, the innermost.
    const double anchorScale = rings ? 0.75 / double(chart.series.size()) : 0.75;
    std::array<std::vector<Label>, 2> columns;
    for (std::size_t i = 0; i < labelled.size(); ++i) {
        const Slice* slice = labelled[i].first;
        auto& text = fitted[i];
        if (text.text.empty()) continue;
        Point elbow = OnEllipse(pie.cx, pie.cy, elbowRx, elbowRy, slice->Mid());
        if (std::sin(slice->Mid()) > 0) elbow.y += pie.depth;
        columns[slice->OnRight()].push_back({std::move(text), slice->Mid(), slice->share, elbow, 0, slice->entry});
    }
    for (const bool onRight : {false, true}) {
        auto& labels = columns[onRight];
        StackColumn(labels, labelsTop, labelsBottom, pitch);
        const double textX = onRight ? pie.cx + rx + gap : pie.cx - rx - gap;
        const double lineEnd = onRight ? textX - gap / 4 : textX + gap / 4;
        const double turn = onRight ? pie.cx + elbowRx : pie.cx - elbowRx;  // beside the pie's widest point
        for (auto& label : labels) {
            const Point anchor = OnEllipse(pie.cx, pie.cy, rx * anchorScale, pie.ry * anchorScale, label.mid);
            Line leader{{anchor, label.elbow}, kLeaderColour, pie.lineWidth};
            if (label.y != label.elbow.y) leader.points.push_back({turn, label.elbow.y});
            leader.points.push_back({lineEnd, label.y});
            scene.items.emplace_back(std::move(leader));
            auto text = Typesetter::Make(std::move(label.text), textX, label.y, onRight ? Anchor::Start : Anchor::End, kTextColour);
            scene.areas.push_back({MapArea::Kind::Label, 0, label.entry, {}, text.left, text.top, text.right, text.bottom, label.share});
            scene.items.emplace_back(std::move(text));
        }
    }
}

}  // namespace pollvane::chart::layout
