#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chart/scene.h"
#include "core/survey_record.h"

namespace pollvane::chart {

// What a chart shows, in one plain value that the layout draws: made from a survey, or parsed from
// a chart link (chart/link_form.h). Both roads lead here so that a survey and its link draw one
// picture. Texts are UTF-8 (a survey's are converted from its code page); every default is already
// resolved (colours, start angle), so two descriptions that compare equal draw the same picture.

enum class PieKind { ThreeD, Flat, Concentric };

// A background fill: one colour, a linear gradient or linear stripes, along `angle` degrees
// (0 = left to right, 90 = bottom to top). Gradient stops are at offsets 0..1 along the picture;
// stripes repeat with widths as parts of the picture's width.
struct AreaFill {
    enum class Kind { Solid, Gradient, Stripes };
    struct Stop {
        Colour colour;
        std::uint8_t alpha = 255;
        double at = 0;  // gradient: offset 0..1; stripes: width 0..1
        friend bool operator==(const Stop& a, const Stop& b) {
            return a.colour == b.colour && a.alpha == b.alpha && a.at == b.at;
        }
    };
    Kind kind = Kind::Solid;
    double angle = 0;
    std::vector<Stop> stops;  // Solid: one
    friend bool operator==(const AreaFill& a, const AreaFill& b) {
        return a.kind == b.kind && a.angle == b.angle && a.stops == b.stops;
    }
};

// One entry of a series: its value (absent: no slice) and its colour. Entries are numbered by
// their position in the link's lists, not by survey slots.
struct ChartEntry {
    std::optional<double> value;
    Colour colour;
    friend bool operator==(const ChartEntry& a, const ChartEntry& b) {
        return a.value == b.value && a.colour == b.colour;
    }
};

enum class LegendPosition { Right, Left, Top, Bottom, TopVertical, BottomVertical };

enum class TitleAlignment { Left, Centre, Right };

struct ChartDescription {
    std::int32_t width = 0, height = 0;
    PieKind kind = PieKind::ThreeD;

    std::vector<std::string> titleLines;  // at the top, in this order
    Colour titleColour{0x22, 0x22, 0x22};
    std::optional<double> titleSize;  // pixels; absent: from the picture's size
    TitleAlignment titleAlignment = TitleAlignment::Centre;

    // False for a link without chd: no pie at all, so the title and the legend have the picture.
    // A chart with data but no slice (a survey with no answer in use) still shows an empty disc.
    bool hasData = true;

    // One pie per series (Concentric: rings from the inside out; otherwise only the first is
    // drawn). Values need not add up to anything: each slice is its share of the series' positive
    // values.
    std::vector<std::vector<ChartEntry>> series;
    // The label beside the k-th slice of the first series. A label "answer (p%)" keeps its
    // "(p%)" when it has to be shortened.
    std::vector<std::string> labels;

    std::vector<std::string> legend;  // one line per entry, in the order shown; empty: no legend
    // The swatch of each legend entry; an entry past the end takes SliceColour of its position.
    std::vector<Colour> legendColours;
    // The place in the link's own list (chdl) of each line, where an order or the leaving out of
    // empty entries moved them; empty: each line's own position. For image maps, which name
    // entries as the link does.
    std::vector<std::size_t> legendEntries;
    LegendPosition legendPosition = LegendPosition::Right;
    Colour legendColour{0x22, 0x22, 0x22};
    std::optional<double> legendSize;

    double startAngle = -1.5707963267948966;  // radians, clockwise on screen from 3 o'clock
    // Room left free at each side of the picture, in pixels.
    std::int32_t marginLeft = 0, marginRight = 0, marginTop = 0, marginBottom = 0;

    AreaFill background{AreaFill::Kind::Solid, 0, {{{255, 255, 255}, 255, 0}}};
    std::optional<AreaFill> chartArea;  // behind the pie and its labels, inside the margins
    std::uint8_t opacity = 255;        // of the whole picture

    friend bool operator==(const ChartDescription& a, const ChartDescription& b);
    friend bool operator!=(const ChartDescription& a, const ChartDescription& b) { return !(a == b); }
};

// Pollvane's own slice colours, by position in the link's lists.
extern const Colour kSliceColours[5];

// The colour of the entry at `position` of the link's lists: kSliceColours first, then ten
// further colours distinct from them and from each other, round and round.
Colour SliceColour(std::size_t position);

// Gives the entries of one series SliceColour by position, then recolours any drawn slice that
// would share its colour with the slice it touches (the last touches the first): with fewer than
// sixteen entries that is only ever the last one.
void ColourByPosition(std::vector<ChartEntry>& entries);

// The survey's chart, as its link asks for it: one entry per slot in use (and a leading empty
// entry when slot 1 is empty and a later one is used, as in the link's lists), labelled
// "answer (p%)", titled with the question, in Pollvane's colours from 12 o'clock.
ChartDescription DescribeSurvey(const SurveyRecord& survey);

// Every field of the description in one deterministic text: equal descriptions give equal texts
// and different ones different texts. For cache keys and test messages.
std::string CanonicalText(const ChartDescription& chart);

}  // namespace pollvane::chart
