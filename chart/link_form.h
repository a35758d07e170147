#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chart/description.h"

namespace pollvane::chart {

// The chart link form: the query of a chart link ("chs=600x200&cht=p3&chtt=...") read into the
// chart it asks for. The parameters of the documented pie form are understood (cht p3, p and pc;
// chs; chd in the t:, s: and e: encodings with chds, and a:, the plain decimals of the commercial
// drop-in service, read as t:; chl; chtt and chts; chco; chf; chdl, chdlp and chdls; chp; chma;
// chof); unknown parameters are ignored. Where the documented form and Pollvane's picture
// disagree, a Pollvane link draws what the window draws (README, "The chart server").
//
// A link draws whenever a picture is possible. Only what leaves none refuses it (a problem): a
// chart type that is not a pie, a missing or unreadable chs, a size past the limits, unreadable
// chd. Any other value that cannot be read is a decoration passed over (a warning), at the
// smallest part a writer would expect to lose:
//   chco   one colour: its slices keep the colours they have without chco; in a "," list spread
//          over one series, the colour of its place in the list (SliceColour of it)
//   chf    one fill ("|" part): left out, the others apply
//   chts, chdls   its colour, its size or its alignment: that one part keeps its default
//   chdlp  the position (right), or the order (as given)
//   chma   one margin: 0; past the fourth, the rest
//   chp    the start angle: Pollvane's 12 o'clock
//   chds   one pair: its series unscaled; a lone number at the end, or chds on s: or e: data: none
//   chof   an unknown format: a PNG (gif, jpg and jpeg are answered with the PNG anyway)
// What writers of real links meant is read as they meant it: a size as "600×200" (a blog's
// typography) or "600X200", a t: or a: value as "20%", a format as chof=.svg.
//
// Forums and wikis embed an address as an image only when it ends like one, so a value that is
// not a text (chs, cht, chd, chds, chco, chf, chts, chdls, chdlp, chma, chp, chof) is read without
// a ".png", ".gif", ".jpg" or ".jpeg" ending (any case) when that ending alone keeps it from being
// read: "chs=300x150.png" is 300x150, "chco=FF0000|0000FF.png" two colours. Texts (chl, chtt,
// chdl) keep every character: a label may be "chart.png".

// Json: the picture's image map (chart/image_map.h) instead of the picture.
enum class OutputFormat { Png, Svg, Validate, Json };

// One reason why a request cannot draw, or one decoration it draws without: the parameter it is
// about and what is wrong, e.g. {"chs", "the chart size must be between 16 and 4000 pixels on each
// side"}. The message quotes the link's bytes only as printable ASCII ("?" for any other byte).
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
    std::vector<LinkProblem> problems;  // what refuses the link; empty: the chart draws
    std::vector<LinkProblem> warnings;  // decorations passed over: the chart draws without them
};

// What chof=validate answers: one line per problem, then one per warning, each in the order of
// the parameters' reading; none when the link draws as its writer meant.
std::vector<std::string> ValidationLines(const ParsedLink& parsed);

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
