#pragma once

#include <cstdint>
#include <string_view>

#include "chart/description.h"
#include "chart/scene.h"
#include "core/survey_record.h"

namespace pollvane::chart {

namespace text {
class TextShaper;
}

// Each side of a picture is 16 to 4000 pixels: smaller shows nothing, larger would ask for
// hundreds of megabytes of pixels.
inline constexpr std::int32_t kMinPictureSide = 16;
inline constexpr std::int32_t kMaxPictureSide = 4000;
inline constexpr std::string_view kPictureSizeMessage =
    "The chart size must be between 16 and 4000 pixels on each side.";

bool IsPictureSizeAllowed(std::int32_t sizeX, std::int32_t sizeY);

// Lays out the chart picture of `survey` at sizeX x sizeY on white: the question as the title,
// centred at the top; a tilted pie with its wall, one slice per slot in use with a positive
// percentage, in slot order clockwise from 12 o'clock, sized by its share of the sum of those
// percentages (no slice at all: a grey disc); and each slice's label "answer (p%)" beside the
// pie, tied to its slice by a leader line; no two leaders cross. The pie makes room for whole
// labels, down to 40% of the size it has without them; texts that still do not fit are
// shortened with an ellipsis, and a text is left out only where not even its first character and
// the ellipsis fit (or, for labels, where a column has fewer lines than labels even at the least
// size), so that every text stays inside the canvas and no two overlap. Throws std::out_of_range
// (with kPictureSizeMessage) when the size is not allowed.
Scene LayOutChart(const SurveyRecord& survey);

// Lays out any chart description the same way: LayOutChart(survey) is
// LayOutChart(DescribeSurvey(survey)). Throws std::out_of_range (with kPictureSizeMessage) when
// the size is not allowed.
Scene LayOutChart(const ChartDescription& chart);

// Lays out the chart with `shaper` shaping every text, so that each Text of the scene carries the
// glyphs a painter draws (Text::shaped). LayOutChart(chart) shapes with the width table.
Scene LayOutChart(const ChartDescription& chart, const text::TextShaper& shaper);

// The width in pixels of Windows-1252 `text` at em size `size`, from the committed advance
// widths of Arial / Liberation Sans.
double TextWidth(std::string_view text, double size, bool bold);

}  // namespace pollvane::chart
