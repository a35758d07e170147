#include "chart/layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "chart/font_widths.h"
#include "core/text.h"

namespace pollvane::chart {

const Colour kSliceColours[5] = {
    {0x33, 0x66, 0xCC}, {0xDC, 0x39, 0x12}, {0xFF, 0x99, 0x00}, {0x10, 0x96, 0x18}, {0x99, 0x00, 0x99}};

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr Colour kTextColour{0x22, 0x22, 0x22};
constexpr Colour kLeaderColour{0x88, 0x88, 0x88};
constexpr Colour kEmptyPieColour{0xCC, 0xCC, 0xCC};
constexpr char kEllipsis = '\x85';  // "..." as one Windows-1252 character

// The picture's proportions, all in one place.
constexpr double kTilt = 0.5;         // ry / rx: the pie seen from 30 degrees above the table
constexpr double kDepth = 0.2;        // wall height / rx
constexpr double kTitleScale = 1.2;   // title size / label size
constexpr double kLinePitch = 1.3;    // label line distance / label size
constexpr double kMinPieShare = 0.2;  // labels never squeeze the pie below this part of the width

Colour Shade(Colour c, double factor) {
    const auto scale = [factor](std::uint8_t v) { return static_cast<std::uint8_t>(v * factor + 0.5); };
    return {scale(c.r), scale(c.g), scale(c.b)};
}

double Ascent(double size) { return size * kFontMetrics.ascent / kFontMetrics.unitsPerEm; }
double Descent(double size) { return size * kFontMetrics.descent / kFontMetrics.unitsPerEm; }

const std::uint16_t* WidthsOf(bool bold) { return bold ? kFontMetrics.bold : kFontMetrics.regular; }

// The longest start of `text` that fits into maxWidth followed by an ellipsis, or the whole text
// when it fits as it is. Empty when not even one character and the ellipsis fit: an ellipsis
// alone tells the reader nothing. Stops measuring at the first character past the room, so a
// long text costs only what is shown.
std::string Shorten(std::string_view text, double maxWidth, double size, bool bold) {
    const auto* widths = WidthsOf(bold);
    const double room = maxWidth * kFontMetrics.unitsPerEm / size;
    const double roomBeforeEllipsis = room - widths[static_cast<unsigned char>(kEllipsis)];
    double used = 0;
    std::size_t fitsWithEllipsis = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        used += widths[static_cast<unsigned char>(text[i])];
        if (used > room) {
            auto kept = text.substr(0, fitsWithEllipsis);
            while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
            if (kept.empty()) return {};
            return std::string(kept) + kEllipsis;
        }
        if (used <= roomBeforeEllipsis) fitsWithEllipsis = i + 1;
    }
    return std::string(text);
}

Point OnEllipse(double cx, double cy, double rx, double ry, double angle) {
    return {cx + rx * std::cos(angle), cy + ry * std::sin(angle)};
}

struct Pie {
    double cx, cy, rx, ry, depth, lineWidth;

    Point Rim(double angle) const { return OnEllipse(cx, cy, rx, ry, angle); }
    PathStep TopArc(double from, double to) const {
        return {PathStep::Kind::Arc, {}, cx, cy, rx, ry, from, to};
    }
    PathStep BottomArc(double from, double to) const {
        return {PathStep::Kind::Arc, {}, cx, cy + depth, rx, ry, from, to};
    }
};

struct Slice {
    std::size_t slot;
    double start, end;  // radians, clockwise from 12 o'clock at -pi/2
    double share;

    double Mid() const { return (start + end) / 2; }
    // Labels stand beside the half of the pie their slice's middle is on.
    bool OnRight() const { return std::cos(Mid()) >= 0; }
};

// The slots in use with a positive percentage, each with its share of their sum.
std::vector<Slice> SlicesOf(const SurveyRecord& survey) {
    std::int64_t total = 0;
    for (std::size_t slot = 0; slot < survey.answers.size(); ++slot)
        if (IsSlotInUse(survey, slot) && survey.percents[slot] > 0) total += survey.percents[slot];
    std::vector<Slice> slices;
    std::int64_t before = 0;
    for (std::size_t slot = 0; slot < survey.answers.size(); ++slot) {
        if (!IsSlotInUse(survey, slot) || survey.percents[slot] <= 0) continue;
        const auto turn = [total](std::int64_t part) { return -kPi / 2 + 2 * kPi * double(part) / double(total); };
        slices.push_back({slot, turn(before), turn(before + survey.percents[slot]),
                          double(survey.percents[slot]) / double(total)});
        before += survey.percents[slot];
    }
    return slices;
}

// The wall shows below the front half of the rim, angles 0 to pi; it is lit from the front, so
// it darkens towards both sides.
void AddWall(Scene& scene, const Pie& pie, double start, double end, Colour colour) {
    start = std::max(start, 0.0);
    end = std::min(end, kPi);
    if (start >= end) return;
    Shape wall;
    wall.path = {{PathStep::Kind::MoveTo, pie.Rim(start)}, pie.TopArc(start, end), pie.BottomArc(end, start)};
    wall.fill = {Shade(colour, 0.7), true, pie.cx - pie.rx, pie.cx + pie.rx,
                 Shade(colour, 0.45), Shade(colour, 0.8), Shade(colour, 0.45)};
    wall.stroke = Shade(colour, 0.4);
    wall.strokeWidth = pie.lineWidth;
    scene.items.emplace_back(std::move(wall));
}

void AddTop(Scene& scene, const Pie& pie, double start, double end, Colour colour, bool whole) {
    Shape top;
    // A slice that is the whole pie has no edge from the centre.
    if (whole) top.path = {{PathStep::Kind::MoveTo, pie.Rim(start)}, pie.TopArc(start, end)};
    else top.path = {{PathStep::Kind::MoveTo, {pie.cx, pie.cy}}, pie.TopArc(start, end)};
    top.fill.colour = colour;
    top.stroke = Shade(colour, 0.6);
    top.strokeWidth = pie.lineWidth;
    scene.items.emplace_back(std::move(top));
}

struct Label {
    std::string text;
    double mid;    // the slice's middle angle
    double share;  // who gives way when a column is full
    Point elbow;   // where the leader leaves the pie's surroundings
    double y = 0;  // the centre line of the text
};

// What the label "answer (p%)" adds to the answer.
std::string PercentSuffix(std::int32_t percent) { return " (" + FormatInteger(percent) + "%)"; }

double LabelWidth(const SurveyRecord& survey, std::size_t slot, double size) {
    return TextWidth(survey.answers[slot], size, false) + TextWidth(PercentSuffix(survey.percents[slot]), size, false);
}

// The label as wide as `maxWidth` allows: the answer is shortened first, so that the percentage
// stays readable. Empty when not even a shortened answer fits.
std::string FitLabel(const std::string& answer, std::int32_t percent, double maxWidth, double size) {
    const std::string suffix = PercentSuffix(percent);
    const auto kept = Shorten(answer, maxWidth - TextWidth(suffix, size, false), size, false);
    return kept.empty() ? kept : kept + suffix;
}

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

Text MakeText(std::string text, double x, double centreY, Anchor anchor, double size, bool bold) {
    const double width = TextWidth(text, size, bold);
    const double baseline = centreY + (Ascent(size) - Descent(size)) / 2;
    const double left = anchor == Anchor::Start ? x : anchor == Anchor::End ? x - width : x - width / 2;
    return {std::move(text), x, baseline, anchor, size, bold, kTextColour,
            left, baseline - Ascent(size), left + width, baseline + Descent(size)};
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

Scene LayOutChart(const SurveyRecord& survey) {
    if (!IsPictureSizeAllowed(survey.sizeX, survey.sizeY)) throw std::out_of_range(std::string(kPictureSizeMessage));
    Scene scene;
    scene.width = survey.sizeX;
    scene.height = survey.sizeY;
    const double width = scene.width, height = scene.height;
    const double margin = std::max(2.0, std::round(std::min(width, height) * 0.03));
    const double size = std::round(2 * std::clamp(std::min(height / 16, width / 40), 7.0, 28.0)) / 2;
    const double titleSize = size * kTitleScale;
    const double pitch = size * kLinePitch;

    // The title stays while the pie keeps at least half of the height.
    std::string title = Shorten(survey.question, width - 2 * margin, titleSize, true);
    const double titleBottom = margin + Ascent(titleSize) + Descent(titleSize);
    if (height - titleBottom - 2 * margin < height / 2) title.clear();
    const double pieTop = title.empty() ? margin : titleBottom + margin;
    const double pieRoom = height - margin - pieTop;

    const auto slices = SlicesOf(survey);
    const double rxByHeight = pieRoom / (2 * kTilt + kDepth);
    const double gap = size;  // between the pie and its labels, where the leaders bend

    // Each side's column is as wide as its widest label; the pie takes the rest, but never less
    // than kMinPieShare of the width, and labels are shortened instead. What one side does not
    // need goes to the other, and the pie stands as near the middle as the columns let it.
    std::array<double, 2> need{};  // left, right
    for (const auto& slice : slices)
        need[slice.OnRight()] = std::max(need[slice.OnRight()], LabelWidth(survey, slice.slot, size));
    const double inner = width - 2 * margin - 2 * gap;
    double rx = std::min(rxByHeight, std::max((inner - need[0] - need[1]) / 2, width * kMinPieShare));
    const double room = inner - 2 * rx;
    std::array<double, 2> column{};
    column[0] = std::min(need[0], std::max(room / 2, room - need[1]));
    column[1] = std::min(need[1], room - column[0]);
    // A column too narrow for a word and an ellipsis shows nothing.
    std::array<bool, 2> labelled{};
    for (const int side : {0, 1}) labelled[side] = need[side] > 0 && column[side] >= 2.5 * size;
    if (!labelled[0] && !labelled[1]) {
        rx = std::min(rxByHeight, (width - 2 * margin) / 2);
        column = {0, 0};
    }
    const double leftmost = margin + column[0] + (column[0] > 0 ? gap : 0) + rx;
    const double rightmost = width - margin - column[1] - (column[1] > 0 ? gap : 0) - rx;
    Pie pie{std::clamp(width / 2, leftmost, std::max(leftmost, rightmost)), 0, rx, rx * kTilt, rx * kDepth,
            std::max(1.0, rx / 120)};
    pie.cy = pieTop + (pieRoom - (2 * pie.ry + pie.depth)) / 2 + pie.ry;

    if (slices.empty()) {
        AddWall(scene, pie, 0, kPi, kEmptyPieColour);
        AddTop(scene, pie, -kPi / 2, 3 * kPi / 2, kEmptyPieColour, true);
    }
    for (const auto& slice : slices) AddWall(scene, pie, slice.start, slice.end, kSliceColours[slice.slot]);
    for (const auto& slice : slices)
        AddTop(scene, pie, slice.start, slice.end, kSliceColours[slice.slot], slices.size() == 1);

    std::array<std::vector<Label>, 2> columns;
    for (const auto& slice : slices) {
        if (!labelled[slice.OnRight()]) continue;
        auto text = FitLabel(survey.answers[slice.slot], survey.percents[slice.slot], column[slice.OnRight()], size);
        if (text.empty()) continue;
        Point elbow = OnEllipse(pie.cx, pie.cy, rx + gap / 2, pie.ry + gap / 2, slice.Mid());
        if (std::sin(slice.Mid()) > 0) elbow.y += pie.depth;  // in front, the wall is the pie's edge
        // A flat picture leaves less room above and below the pie than the gap: the elbow keeps
        // to the margins, as the labels do.
        elbow.y = std::clamp(elbow.y, margin, height - margin);
        columns[slice.OnRight()].push_back({std::move(text), slice.Mid(), slice.share, elbow});
    }
    const double labelsTop = title.empty() ? margin : titleBottom + margin / 2;
    for (const bool onRight : {false, true}) {
        auto& labels = columns[onRight];
        StackColumn(labels, labelsTop, height - margin, pitch);
        const double textX = onRight ? pie.cx + rx + gap : pie.cx - rx - gap;
        const double lineEnd = onRight ? textX - gap / 4 : textX + gap / 4;
        for (auto& label : labels) {
            const Point anchor = OnEllipse(pie.cx, pie.cy, rx * 0.75, pie.ry * 0.75, label.mid);
            scene.items.emplace_back(Line{{anchor, label.elbow, {lineEnd, label.y}}, kLeaderColour, pie.lineWidth});
            scene.items.emplace_back(
                MakeText(std::move(label.text), textX, label.y, onRight ? Anchor::Start : Anchor::End, size, false));
        }
    }
    if (!title.empty())
        scene.items.emplace_back(MakeText(std::move(title), width / 2, (margin + titleBottom) / 2, Anchor::Middle, titleSize, true));
    return scene;
}

}  // namespace pollvane::chart
