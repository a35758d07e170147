#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chart/description.h"

namespace pollvane::chart {

// The chart link form: the query of a chart link ("chs=600x200&cht=p3&chtt=...") read into the
// chart it asks for. The parameters of the documented pie form are understood (cht p3, p and pc;
// chs; chd in the t:, s: and e: encodings with chds; chl; chtt and chts; chco; chf; chdl, chdlp and
// chdls; chp; chma; chof); unknown parameters are ignored. Where the documented form and Pollvane's
// picture disagree, a Pollvane link draws what the window draws (README, "The chart server").

// Json: the picture's image map (chart/image_map.h) instead of the picture.
enum class OutputFormat { Png, Svg, Validate, Json };

// One reason why a request cannot draw: the parameter it is about and what is wrong, e.g.
// {"chs", "the chart size must be between 16 and 4000 pixels on each side"}.
struct LinkProblem {
    std::string parameter;
    std::string message;
    std::string Line() const { return parameter + ": " + message; }
};

struct LinkLimits {
    std::int64_t maxPixels = 16'000'000;  // width x height; each side is 16..4000 regardless
};

struct ParsedLink {
    ChartDescription chart;
    OutputFormat format = OutputFormat::Png;
    std::vector<LinkProblem> problems;  // empty: the chart draws
};

// Reads a query (without the "?"). Texts: "+" is a space, "%XX" a byte, a "%" without two hex
// digits a literal "%"; the decoded bytes are read as UTF-8 when they are valid UTF-8, else as
// Windows-1252 (Pollvane's own links carry Windows-1252 bytes); the description holds them as
// UTF-8, control characters as U+FFFD. Never throws for any input but
// std::bad_alloc; its work is linear in the query's length.
ParsedLink ParseChartQuery(std::string_view query, const LinkLimits& limits = {});

// One name or value of a query or form, decoded: "+" is a space, "%XX" a byte, and a "%" without
// two hex digits stays itself.
std::string DecodeFormComponent(std::string_view text);

// The query of a whole link: what follows the first "?" ("" when there is none).
std::string_view QueryOfLink(std::string_view link);

}  // namespace pollvane::chart
