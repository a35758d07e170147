#include "chart/description.h"

#include <cstdio>
#include <iterator>

#include "chart/encoding.h"
#include "core/text.h"

namespace pollvane::chart {

const Colour kSliceColours[5] = {
    {0x33, 0x66, 0xCC}, {0xDC, 0x39, 0x12}, {0xFF, 0x99, 0x00}, {0x10, 0x96, 0x18}, {0x99, 0x00, 0x99}};

namespace {

// Past the fifth slice: hues between and beside the first five, dark and light, so that no two
// of the fifteen are mistaken for each other.
const Colour kMoreSliceColours[10] = {
    {0x00, 0x99, 0xC6}, {0xDD, 0x44, 0x77}, {0x66, 0xAA, 0x00}, {0xB8, 0x2E, 0x2E}, {0x31, 0x63, 0x95},
    {0x99, 0x44, 0x99}, {0x22, 0xAA, 0x99}, {0xAA, 0xAA, 0x11}, {0x66, 0x33, 0xCC}, {0xE6, 0x73, 0x00}};

constexpr std::size_t kPaletteSize = std::size(kSliceColours) + std::size(kMoreSliceColours);

}  // namespace

Colour SliceColour(std::size_t position) {
    const auto k = position % kPaletteSize;
    return k < std::size(kSliceColours) ? kSliceColours[k] : kMoreSliceColours[k - std::size(kSliceColours)];
}

void ColourByPosition(std::vector<ChartEntry>& entries) {
    std::vector<std::size_t> drawn;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        entries[k].colour = SliceColour(k);
        if (entries[k].value && *entries[k].value > 0) drawn.push_back(k);
    }
    if (drawn.size() < 2) return;
    for (std::size_t i = 1; i < drawn.size(); ++i) {
        auto& colour = entries[drawn[i]].colour;
        const Colour before = entries[drawn[i - 1]].colour;
        const Colour after = entries[drawn[(i + 1) % drawn.size()]].colour;
        for (std::size_t step = 1; (colour == before || colour == after) && step < kPaletteSize; ++step)
            colour = SliceColour(drawn[i] + step);
    }
}

bool operator==(const ChartDescription& a, const ChartDescription& b) {
    return CanonicalText(a) == CanonicalText(b);
}

ChartDescription DescribeSurvey(const SurveyRecord& survey) {
    ChartDescription chart;
    chart.width = survey.sizeX;
    chart.height = survey.sizeY;
    if (!survey.question.empty()) chart.titleLines.push_back(SurveyTextToUtf8(survey.question));
    auto& entries = chart.series.emplace_back();
    // The link's lists put a separator before every slot in use but slot 1, so an empty slot 1
    // leaves an empty first entry that takes the first colour.
    for (std::size_t slot = 0; slot < survey.answers.size(); ++slot) {
        if (!IsSlotInUse(survey, slot)) continue;
        if (slot != 0 && entries.empty()) {
            entries.push_back({std::nullopt, kSliceColours[0]});
            chart.labels.emplace_back();
        }
        entries.push_back({double(survey.percents[slot]), SliceColour(entries.size())});
        chart.labels.push_back(SurveyTextToUtf8(survey.answers[slot]) + " (" + FormatInteger(survey.percents[slot]) + "%)");
    }
    // No slot in use: "chd=t:" has no series at all.
    if (entries.empty()) chart.series.clear();
    return chart;
}

namespace {

void AppendNumber(std::string& out, double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    out += buffer;
}

void AppendColour(std::string& out, Colour colour) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02X%02X%02X", colour.r, colour.g, colour.b);
    out += buffer;
}

// A text with its length in front, so that no text can read as a field boundary.
void AppendText(std::string& out, const std::string& text) {
    out += FormatInteger(static_cast<std::int32_t>(text.size()));
    out += ':';
    out += text;
}

void AppendFill(std::string& out, const AreaFill& fill) {
    out += FormatInteger(static_cast<std::int32_t>(fill.kind));
    out += ',';
    AppendNumber(out, fill.angle);
    for (const auto& stop : fill.stops) {
        out += ',';
        AppendColour(out, stop.colour);
        out += FormatInteger(stop.alpha);
        out += '@';
        AppendNumber(out, stop.at);
    }
}

}  // namespace

std::string CanonicalText(const ChartDescription& chart) {
    std::string out;
    out += "s=" + FormatInteger(chart.width) + "x" + FormatInteger(chart.height);
    out += ";k=" + FormatInteger(static_cast<std::int32_t>(chart.kind));
    out += ";t=";
    for (const auto& line : chart.titleLines) AppendText(out, line);
    out += ";tc=";
    AppendColour(out, chart.titleColour);
    out += ";ts=";
    if (chart.titleSize) AppendNumber(out, *chart.titleSize);
    out += ";ta=" + FormatInteger(static_cast<std::int32_t>(chart.titleAlignment));
    out += chart.hasData ? ";data" : ";nodata";
    for (const auto& series : chart.series) {
        out += ";d=";
        for (const auto& entry : series) {
            if (entry.value) AppendNumber(out, *entry.value);
            else out += '_';
            out += '/';
            AppendColour(out, entry.colour);
            out += ',';
        }
    }
    out += ";l=";
    for (const auto& label : chart.labels) AppendText(out, label);
    out += ";g=";
    for (const auto& line : chart.legend) AppendText(out, line);
    out += ";gk=";
    for (const auto colour : chart.legendColours) AppendColour(out, colour);
    if (!chart.legendEntries.empty()) {
        out += ";gn=";
        for (const auto k : chart.legendEntries) out += std::to_string(k) + ",";
    }
    out += ";gp=" + FormatInteger(static_cast<std::int32_t>(chart.legendPosition));
    out += ";gc=";
    AppendColour(out, chart.legendColour);
    out += ";gs=";
    if (chart.legendSize) AppendNumber(out, *chart.legendSize);
    out += ";p=";
    AppendNumber(out, chart.startAngle);
    out += ";m=" + FormatInteger(chart.marginLeft) + "," + FormatInteger(chart.marginRight) + "," +
           FormatInteger(chart.marginTop) + "," + FormatInteger(chart.marginBottom);
    out += ";bg=";
    AppendFill(out, chart.background);
    out += ";c=";
    if (chart.chartArea) AppendFill(out, *chart.chartArea);
    out += ";a=" + FormatInteger(chart.opacity);
    return out;
}

}  // namespace pollvane::chart
