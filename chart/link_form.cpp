#include "chart/link_form.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numeric>

#include "chart/encoding.h"
#include "chart/layout.h"

namespace pollvane::chart {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto decoded = DecodeUtf8(bytes.substr(i));
        if (decoded.length == 0) return false;
        i += decoded.length;
    }
    return true;
}

// A text parameter's value as UTF-8: as it is when it is valid UTF-8, else read as
// Windows-1252, which is what Pollvane's own links carry.
std::string DecodeText(std::string_view raw) {
    const auto bytes = DecodeFormComponent(raw);
    if (IsUtf8(bytes)) return PictureText(bytes);
    std::string text;
    AppendUtf8FromCp1252(text, bytes);
    return text;
}

// A plain decimal number: an optional sign, digits, an optional fraction. No exponent, no
// "inf" or "nan": what a chart link carries.
std::optional<double> ParseNumber(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    if (digits == 0 || i != text.size() || text.size() > 64) return std::nullopt;
    const std::string copy(text);
    const double value = std::strtod(copy.c_str(), nullptr);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<Colour> ParseColour(std::string_view text, std::uint8_t* alpha = nullptr) {
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    std::uint8_t bytes[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i / 2] = static_cast<std::uint8_t>(high * 16 + low);
    }
    if (alpha) *alpha = bytes[3];
    return Colour{bytes[0], bytes[1], bytes[2]};
}

// Shows a parameter's value in a message: short, and with nothing a terminal or a page could
// take for markup or a control.
std::string Quoted(std::string_view value) {
    std::string shown = "\"";
    for (const char c : value.substr(0, 40)) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte >= 0x7F ? '?' : c;
    }
    if (value.size() > 40) shown += "...";
    return shown + "\"";
}

Colour Mix(Colour a, Colour b, double t) {
    const auto mix = [t](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(std::lround(double(x) + (double(y) - double(x)) * t));
    };
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

Colour Lighter(Colour c, double towardsWhite) { return Mix(c, {255, 255, 255}, towardsWhite); }

class Reader {
public:
    explicit Reader(const LinkLimits& limits) : limits_(limits) {}

    ParsedLink Read(std::string_view query) {
        std::map<std::string, std::string_view> parameters;
        for (const auto pair : Split(query, '&')) {
            if (pair.empty()) continue;
            const auto equals = pair.find('=');
            auto key = DecodeFormComponent(pair.substr(0, equals));
            // The last of a repeated parameter wins, as a form's later field would.
            parameters[std::move(key)] = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        }
        const auto value = [&parameters](const char* key) -> std::optional<std::string_view> {
            const auto it = parameters.find(key);
            if (it == parameters.end()) return std::nullopt;
            return it->second;
        };
        auto& chart = result_.chart;
        ReadFormat(value("chof"));
        ReadType(value("cht"));
        ReadSize(value("chs"));
        ReadData(value("chd"), value("chds"));
        if (const auto labels = value("chl")) chart.labels = TextList(*labels);
        if (const auto title = value("chtt")) chart.titleLines = TextList(*title);
        ReadTextStyle("chts", value("chts"), chart.titleColour, chart.titleSize, &chart.titleAlignment);
        ReadTextStyle("chdls", value("chdls"), chart.legendColour, chart.legendSize);
        ReadRotation(value("chp"));
        ReadMargins(value("chma"));
        ReadFills(value("chf"));
        const auto rule = ReadColours(value("chco"));
        ReadLegend(value("chdl"), value("chdlp"), rule);
        return std::move(result_);
    }

private:
    void Problem(const char* parameter, std::string message) { result_.problems.push_back({parameter, std::move(message)}); }

    // A text list's value is decoded whole, then split at its "|": one value is either UTF-8 or
    // Windows-1252 throughout. An empty value is an empty list, as "chl=" of a survey with no
    // answer in use.
    static std::vector<std::string> TextList(std::string_view raw) {
        std::vector<std::string> texts;
        if (raw.empty()) return texts;
        const auto text = DecodeText(raw);
        for (const auto part : Split(text, '|')) texts.emplace_back(part);
        return texts;
    }

    void ReadFormat(std::optional<std::string_view> raw) {
        if (!raw) return;
        const auto format = DecodeFormComponent(*raw);
        if (format == "png") result_.format = OutputFormat::Png;
        else if (format == "svg") result_.format = OutputFormat::Svg;
        else if (format == "validate") result_.format = OutputFormat::Validate;
        else if (format == "json") result_.format = OutputFormat::Json;
        else Problem("chof", "the output format must be png, svg, json or validate, not " + Quoted(format));
    }

    void ReadType(std::optional<std::string_view> raw) {
        const auto type = raw ? DecodeFormComponent(*raw) : std::string("p3");
        if (type == "p3") result_.chart.kind = PieKind::ThreeD;
        else if (type == "p") result_.chart.kind = PieKind::Flat;
        else if (type == "pc") result_.chart.kind = PieKind::Concentric;
        else Problem("cht", "the chart type must be p3, p or pc (the pie charts), not " + Quoted(type));
    }

    void ReadSize(std::optional<std::string_view> raw) {
        if (!raw) return Problem("chs", "the chart size is missing: give it as WIDTHxHEIGHT, for example 600x200");
        const auto text = DecodeFormComponent(*raw);
        const auto x = text.find('x');
        // Digits only; a number past any allowed side reads as a million, whatever its length.
        const auto side = [](std::string_view digits, std::int64_t& value) {
            if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return false;
            value = 0;
            for (const char c : digits) value = std::min<std::int64_t>(value * 10 + (c - '0'), 1'000'000);
            return true;
        };
        std::int64_t width = 0, height = 0;
        if (x == std::string::npos || !side(std::string_view(text).substr(0, x), width) ||
            !side(std::string_view(text).substr(x + 1), height))
            return Problem("chs", "the chart size must be WIDTHxHEIGHT, for example 600x200, not " + Quoted(text));
        if (width < kMinPictureSide || width > kMaxPictureSide || height < kMinPictureSide || height > kMaxPictureSide)
            return Problem("chs", "the chart size must be between 16 and 4000 pixels on each side");
        if (width * height > limits_.maxPixels)
            return Problem("chs", "the chart may have at most " + std::to_string(limits_.maxPixels) +
                                      " pixels, and " + text + " has " + std::to_string(width * height));
        result_.chart.width = static_cast<std::int32_t>(width);
        result_.chart.height = static_cast<std::int32_t>(height);
    }

    // The encodings give each series as a list of values, absent ones included.
    void ReadData(std::optional<std::string_view> raw, std::optional<std::string_view> scaling) {
        ReadSeries(raw, scaling);
        auto& series = result_.chart.series;
        const auto largest = [](std::size_t most, const std::vector<ChartEntry>& entries) { return std::max(most, entries.size()); };
        if (series.size() > kMaxSeries) Problem("chd", "a chart may have at most " + std::to_string(kMaxSeries) + " series");
        else if (std::accumulate(series.begin(), series.end(), std::size_t{0}, largest) > kMaxEntries)
            Problem("chd", "a series may have at most " + std::to_string(kMaxEntries) + " values");
    }

    // More rings or slices than this could not be told apart in a picture of 4000 pixels.
    static constexpr std::size_t kMaxSeries = 100, kMaxEntries = 1000;

    void ReadSeries(std::optional<std::string_view> raw, std::optional<std::string_view> scaling) {
        auto& series = result_.chart.series;
        if (!raw) {
            result_.chart.hasData = false;
            return;
        }
        const auto text = DecodeFormComponent(*raw);
        const auto colon = text.find(':');
        const auto encoding = std::string_view(text).substr(0, colon == std::string::npos ? 0 : colon);
        const auto data = colon == std::string::npos ? std::string_view() : std::string_view(text).substr(colon + 1);
        const bool textEncoding = !encoding.empty() && encoding[0] == 't' &&
                                  std::all_of(encoding.begin() + 1, encoding.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (textEncoding) {
            for (const auto part : Split(data, '|')) {
                auto& entries = series.emplace_back();
                if (part.empty()) continue;
                for (const auto item : Split(part, ',')) {
                    if (item.empty() || item == "_") {
                        entries.push_back({});
                        continue;
                    }
                    const auto number = ParseNumber(item);
                    if (!number) return Problem("chd", Quoted(item) + " is not a number");
                    entries.push_back({number, {}});
                }
            }
            if (data.empty()) series.clear();
            ScaleText(scaling);
        } else if (encoding == "s") {
            for (const auto part : Split(data, ',')) {
                auto& entries = series.emplace_back();
                for (const char c : part) {
                    const int value = SimpleValue(c);
                    if (value == -2) return Problem("chd", "the simple encoding has no value " + Quoted(std::string(1, c)));
                    entries.push_back(value < 0 ? ChartEntry{} : ChartEntry{double(value), {}});
                }
            }
            if (data.empty()) series.clear();
        } else if (encoding == "e") {
            for (const auto part : Split(data, ',')) {
                auto& entries = series.emplace_back();
                if (part.size() % 2 != 0)
                    return Problem("chd", "the extended encoding takes two characters a value, and " + Quoted(part) + " has an odd number");
                for (std::size_t i = 0; i < part.size(); i += 2) {
                    if (part[i] == '_' && part[i + 1] == '_') {
                        entries.push_back({});
                        continue;
                    }
                    const int high = ExtendedDigit(part[i]), low = ExtendedDigit(part[i + 1]);
                    if (high < 0 || low < 0)
                        return Problem("chd", "the extended encoding has no value " + Quoted(part.substr(i, 2)));
                    entries.push_back({double(high * 64 + low), {}});
                }
            }
            if (data.empty()) series.clear();
        } else {
            return Problem("chd", "the data must begin with t:, s: or e:, not " + Quoted(text));
        }
        if (scaling && !textEncoding) Problem("chds", "scaling applies to the t: encoding only");
    }

    static int SimpleValue(char c) {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '_' ? -1 : -2;
    }

    static int ExtendedDigit(char c) {
        const int simple = SimpleValue(c);
        if (simple >= 0) return simple;
        if (c == '-') return 62;
        if (c == '.') return 63;
        return -1;
    }

    // chds: "a" leaves the values as they are (a pie draws shares anyway); pairs of minimum and
    // maximum map each series onto 0..1, values outside clipped, the last pair for the rest.
    void ScaleText(std::optional<std::string_view> raw) {
        if (!raw) return;
        const auto text = DecodeFormComponent(*raw);
        if (text == "a") return;
        const auto items = Split(text, ',');
        if (items.size() % 2 != 0) return Problem("chds", "the scaling must be pairs of minimum and maximum, or a");
        std::vector<std::pair<double, double>> ranges;
        for (std::size_t i = 0; i < items.size(); i += 2) {
            const auto low = ParseNumber(items[i]), high = ParseNumber(items[i + 1]);
            if (!low || !high) return Problem("chds", "the scaling must be pairs of minimum and maximum, or a");
            if (!(*high > *low)) return Problem("chds", "each maximum must be larger than its minimum");
            ranges.emplace_back(*low, *high);
        }
        auto& series = result_.chart.series;
        for (std::size_t s = 0; s < series.size(); ++s) {
            const auto [low, high] = ranges[std::min(s, ranges.size() - 1)];
            for (auto& entry : series[s])
                if (entry.value) entry.value = std::clamp((*entry.value - low) / (high - low), 0.0, 1.0);
        }
    }

    // chts and chdls: colour, size and (chts) alignment, each part optional: an empty part, or
    // one left off, keeps its default.
    void ReadTextStyle(const char* parameter, std::optional<std::string_view> raw, Colour& colour,
                       std::optional<double>& size, TitleAlignment* alignment = nullptr) {
        if (!raw) return;
        const auto text = DecodeFormComponent(*raw);
        const auto items = Split(text, ',');
        if (!items[0].empty()) {
            const auto parsed = ParseColour(items[0]);
            if (!parsed) return Problem(parameter, Quoted(items[0]) + " is not a colour RRGGBB");
            colour = *parsed;
        }
        if (items.size() > 1 && !items[1].empty()) {
            const auto number = ParseNumber(items[1]);
            if (!number || *number < 1 || *number > 500) return Problem(parameter, "the font size must be a number from 1 to 500");
            size = *number;
        }
        if (!alignment || items.size() < 3 || items[2].empty()) return;
        if (items[2] == "l") *alignment = TitleAlignment::Left;
        else if (items[2] == "c") *alignment = TitleAlignment::Centre;
        else if (items[2] == "r") *alignment = TitleAlignment::Right;
        else Problem(parameter, "the alignment must be l, c or r, not " + Quoted(items[2]));
    }

    // How the colours of chco reach the slices of the first series and the legend's swatches:
    // an entry past the data takes the colour its position would have.
    struct ColourRule {
        enum class Kind { Pollvane, Cycle, Shades, Gradient } kind = Kind::Pollvane;
        std::vector<Colour> colours;
        std::size_t slices = 0;  // Shades and Gradient spread over this many entries

        Colour At(std::size_t k) const {
            const std::size_t last = slices > 0 ? slices - 1 : 0;
            switch (kind) {
                case Kind::Pollvane: return SliceColour(k);
                case Kind::Cycle: return colours[k % colours.size()];
                case Kind::Shades:
                    return last == 0 ? colours[0] : Lighter(colours[0], 0.75 * double(std::min(k, last)) / double(last));
                case Kind::Gradient: {
                    if (colours.size() >= slices || k >= slices) return colours[k % colours.size()];
                    const double along = double(k) / double(last) * double(colours.size() - 1);
                    const auto from = std::min(static_cast<std::size_t>(along), colours.size() - 2);
                    return Mix(colours[from], colours[from + 1], along - double(from));
                }
            }
            return SliceColour(k);
        }
    };

    // chco: "|" between the slices of a series and "," between series. One colour alone for a
    // series of several slices gives them its shades, from the colour itself towards white. A
    // pie of one series takes a "," list as its slices' colours, spread between the listed ones
    // where there are fewer colours than slices. Returns the rule of the first series.
    ColourRule ReadColours(std::optional<std::string_view> raw) {
        auto& series = result_.chart.series;
        ColourRule first;
        first.slices = series.empty() ? 0 : series.front().size();
        if (!raw || raw->empty()) {
            for (auto& entries : series) ColourByPosition(entries);
            return first;
        }
        const auto text = DecodeFormComponent(*raw);
        std::vector<std::vector<Colour>> perSeries;
        for (const auto seriesText : Split(text, ',')) {
            auto& colours = perSeries.emplace_back();
            for (const auto item : Split(seriesText, '|')) {
                const auto colour = ParseColour(item);
                if (!colour) {
                    Problem("chco", Quoted(item) + " is not a colour RRGGBB");
                    return first;
                }
                colours.push_back(*colour);
            }
        }
        const bool oneColourEach = std::all_of(perSeries.begin(), perSeries.end(), [](const auto& c) { return c.size() == 1; });
        if (series.size() <= 1 && perSeries.size() > 1 && oneColourEach) {
            first.kind = ColourRule::Kind::Gradient;
            for (const auto& colours : perSeries) first.colours.push_back(colours[0]);
            perSeries = {first.colours};
        }
        for (std::size_t s = 0; s < std::max<std::size_t>(series.size(), 1); ++s) {
            ColourRule rule = s == 0 ? first : ColourRule{};
            rule.slices = s < series.size() ? series[s].size() : first.slices;
            if (rule.kind != ColourRule::Kind::Gradient) {
                rule.colours = perSeries[s % perSeries.size()];
                rule.kind = rule.colours.size() == 1 && rule.slices > 1 ? ColourRule::Kind::Shades : ColourRule::Kind::Cycle;
            }
            if (s < series.size())
                for (std::size_t k = 0; k < series[s].size(); ++k) series[s][k].colour = rule.At(k);
            if (s == 0) first = rule;
        }
        return first;
    }

    // chf: "bg" the picture, "c" the chart area, "a" the whole picture's transparency; each
    // solid ("s"), a linear gradient ("lg") or linear stripes ("ls").
    void ReadFills(std::optional<std::string_view> raw) {
        if (!raw) return;
        const auto text = DecodeFormComponent(*raw);
        for (const auto fillText : Split(text, '|')) {
            const auto items = Split(fillText, ',');
            if (items.size() < 3) return Problem("chf", Quoted(fillText) + " is not a fill: bg, c or a, then s, lg or ls, then colours");
            AreaFill fill;
            // Fills of other charts' parts (bars, single slices of another service) are not a
            // pie's: they are passed over, as unknown parameters are.
            const auto& area = items[0];
            if (area != "bg" && area != "c" && area != "a") continue;
            if (items[1] == "s") {
                std::uint8_t alpha = 255;
                const auto colour = ParseColour(items[2], &alpha);
                if (!colour || items.size() != 3) return Problem("chf", Quoted(fillText) + " is not a solid fill: bg,s,RRGGBB");
                fill.stops.push_back({*colour, alpha, 0});
            } else if (items[1] == "lg" || items[1] == "ls") {
                fill.kind = items[1] == "lg" ? AreaFill::Kind::Gradient : AreaFill::Kind::Stripes;
                const auto angle = ParseNumber(items[2]);
                if (!angle || items.size() < 5 || items.size() % 2 != 1)
                    return Problem("chf", Quoted(fillText) + " needs an angle, then pairs of colour and offset");
                fill.angle = *angle;
                for (std::size_t i = 3; i + 1 < items.size(); i += 2) {
                    std::uint8_t alpha = 255;
                    const auto colour = ParseColour(items[i], &alpha);
                    const auto at = ParseNumber(items[i + 1]);
                    if (!colour || !at || *at < 0 || *at > 1)
                        return Problem("chf", Quoted(fillText) + ": each colour RRGGBB is followed by a number from 0 to 1");
                    fill.stops.push_back({*colour, alpha, *at});
                }
            } else {
                return Problem("chf", "a fill is s, lg or ls, not " + Quoted(items[1]));
            }
            if (area == "bg") result_.chart.background = fill;
            else if (area == "c") result_.chart.chartArea = fill;
            else if (fill.kind == AreaFill::Kind::Solid) result_.chart.opacity = fill.stops.front().alpha;
            else return Problem("chf", "the transparency (a) is a solid fill: a,s,RRGGBBAA");
        }
    }

    // chdl with chdlp: the position, an "s" after it that leaves out empty entries, and after a
    // "|" the order: l as given, r reversed, a list of positions ("2,0,1") only those entries in
    // that order. An empty part keeps its default.
    void ReadLegend(std::optional<std::string_view> raw, std::optional<std::string_view> placement, ColourRule rule) {
        auto& chart = result_.chart;
        const auto texts = raw ? TextList(*raw) : std::vector<std::string>();
        // Without data the legend's entries are what the colours spread over.
        if (chart.series.empty()) rule.slices = texts.size();
        const auto text = placement ? DecodeFormComponent(*placement) : std::string();
        const auto bar = text.find('|');
        auto position = std::string_view(text).substr(0, bar);
        const auto order = bar == std::string::npos ? std::string_view() : std::string_view(text).substr(bar + 1);
        const bool skipEmpty = !position.empty() && position.back() == 's';
        if (skipEmpty) position.remove_suffix(1);
        static const std::pair<std::string_view, LegendPosition> kPositions[] = {
            {"", LegendPosition::Right}, {"r", LegendPosition::Right}, {"l", LegendPosition::Left},
            {"t", LegendPosition::Top}, {"b", LegendPosition::Bottom}, {"tv", LegendPosition::TopVertical},
            {"bv", LegendPosition::BottomVertical}};
        const auto known = std::find_if(std::begin(kPositions), std::end(kPositions),
                                        [position](const auto& entry) { return entry.first == position; });
        if (known == std::end(kPositions))
            return Problem("chdlp", "the legend position must be r, l, t, b, tv or bv, not " + Quoted(position));
        chart.legendPosition = known->second;

        std::vector<std::size_t> shown;
        if (order.empty() || order == "l" || order == "a") {
            for (std::size_t k = 0; k < texts.size(); ++k) shown.push_back(k);
        } else if (order == "r") {
            for (std::size_t k = texts.size(); k-- > 0;) shown.push_back(k);
        } else {
            for (const auto item : Split(order, ',')) {
                if (item.empty()) continue;  // "0,1,2," as a loop that writes a comma after each
                const auto number = ParseNumber(item);
                if (!number || *number < 0 || *number != std::floor(*number))
                    return Problem("chdlp", "the legend order must be l, r or positions such as 2,0,1, not " + Quoted(order));
                if (*number < double(texts.size())) shown.push_back(static_cast<std::size_t>(*number));
            }
        }
        for (const auto k : shown) {
            if (skipEmpty && texts[k].empty()) continue;
            chart.legend.push_back(texts[k]);
            chart.legendColours.push_back(rule.At(k));
            chart.legendEntries.push_back(k);
        }
        bool inPlace = true;
        for (std::size_t i = 0; i < chart.legendEntries.size(); ++i) inPlace = inPlace && chart.legendEntries[i] == i;
        if (inPlace) chart.legendEntries.clear();
    }

    // Without chp a Pollvane chart starts at 12 o'clock; with it, at 3 o'clock turned clockwise
    // by that many radians, as the documented form has it.
    void ReadRotation(std::optional<std::string_view> raw) {
        if (!raw) return;
        const auto text = DecodeFormComponent(*raw);
        const auto radians = ParseNumber(text);
        if (!radians || std::abs(*radians) > 1000) return Problem("chp", Quoted(text) + " is not an angle in radians");
        result_.chart.startAngle = std::fmod(*radians, 2 * kPi);
    }

    // chma: left, right, top and bottom margins in pixels, each 0 when empty or left off; a "|"
    // and the legend's least size may follow, which the layout does not need.
    void ReadMargins(std::optional<std::string_view> raw) {
        if (!raw) return;
        const auto text = DecodeFormComponent(*raw);
        const auto items = Split(std::string_view(text).substr(0, text.find('|')), ',');
        std::int32_t* margins[] = {&result_.chart.marginLeft, &result_.chart.marginRight, &result_.chart.marginTop,
                                   &result_.chart.marginBottom};
        if (items.size() > 4) return Problem("chma", "the margins are four numbers: left,right,top,bottom");
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].empty()) continue;
            const auto number = ParseNumber(items[i]);
            if (!number || *number < 0 || *number > kMaxPictureSide)
                return Problem("chma", "each margin must be a number of pixels from 0 to 4000");
            *margins[i] = static_cast<std::int32_t>(std::lround(*number));
        }
    }

    const LinkLimits& limits_;
    ParsedLink result_;
};

}  // namespace

// Pollvane's own links carry "(5%)" as it is: a "%" that starts no escape is a character.
std::string DecodeFormComponent(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            bytes += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return bytes;
}

ParsedLink ParseChartQuery(std::string_view query, const LinkLimits& limits) { return Reader(limits).Read(query); }

std::string_view QueryOfLink(std::string_view link) {
    const auto question = link.find('?');
    if (question == std::string_view::npos) return {};
    auto query = link.substr(question + 1);
    return query.substr(0, query.find('#'));
}

}  // namespace pollvane::chart
