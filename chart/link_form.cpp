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

// Forums and wikis embed an address as an image only when it ends like one, so writers glued
// ".png" (".gif", ".jpg", ".jpeg") onto their links, and it lands on the last parameter's value.
std::string_view WithoutImageEnding(std::string_view value) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const std::string_view ending : {".png", ".gif", ".jpg", ".jpeg"}) {
        if (value.size() < ending.size()) continue;
        const auto tail = value.substr(value.size() - ending.size());
        if (std::equal(tail.begin(), tail.end(), ending.begin(), [&](char a, char b) { return lower(a) == b; }))
            return value.substr(0, value.size() - ending.size());
    }
    return value;
}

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
        ReadValue(value("chof"), [this](std::string_view text) { ReadFormat(text); });
        ReadValue(value("cht").value_or("p3"), [this](std::string_view text) { ReadType(text); });
        if (const auto size = value("chs")) ReadValue(size, [this](std::string_view text) { ReadSize(text); });
        else Problem("chs", "the chart size is missing: give it as WIDTHxHEIGHT, for example 600x200");
        if (const auto data = value("chd")) ReadValue(data, [this](std::string_view text) { ReadData(text); });
        else chart.hasData = false;
        ReadValue(value("chds"), [this](std::string_view text) { ScaleText(text); });
        if (const auto labels = value("chl")) chart.labels = TextList(*labels);
        if (const auto title = value("chtt")) chart.titleLines = TextList(*title);
        ReadValue(value("chts"), [&](std::string_view text) {
            ReadTextStyle("chts", text, chart.titleColour, chart.titleSize, &chart.titleAlignment);
        });
        ReadValue(value("chdls"), [&](std::string_view text) { ReadTextStyle("chdls", text, chart.legendColour, chart.legendSize); });
        ReadValue(value("chp"), [this](std::string_view text) { ReadRotation(text); });
        ReadValue(value("chma"), [this](std::string_view text) { ReadMargins(text); });
        ReadValue(value("chf"), [this](std::string_view text) { ReadFills(text); });
        ColourRule rule;
        ReadValue(value("chco").value_or(""), [&](std::string_view text) { rule = ReadColours(text); });
        const auto legend = value("chdl") ? TextList(*value("chdl")) : std::vector<std::string>();
        ReadValue(value("chdlp").value_or(""), [&](std::string_view text) { ReadLegend(legend, text, rule); });
        return std::move(result_);
    }

private:
    void Problem(const char* parameter, std::string message) { result_.problems.push_back({parameter, std::move(message)}); }
    void Warning(const char* parameter, std::string message) { result_.warnings.push_back({parameter, std::move(message)}); }

    std::size_t Findings() const { return result_.problems.size() + result_.warnings.size(); }

    // Reads one value that is not a text, decoded, and once more without an image's ending when
    // that ending alone keeps it from being read: "0000FF.png" is a colour, but a value that
    // reads as it is keeps every character. The second reading starts from what the first found.
    template <typename ReadText>
    void ReadValue(std::optional<std::string_view> raw, ReadText read) {
        if (!raw) return;
        const auto text = DecodeFormComponent(*raw);
        const auto bare = WithoutImageEnding(text);
        if (bare.size() == text.size()) return read(std::string_view(text));
        const ParsedLink before = result_;
        const auto found = Findings();
        read(std::string_view(text));
        if (Findings() == found) return;
        result_ = before;
        read(bare);
        if (Findings() == found) return;
        result_ = before;
        read(std::string_view(text));
    }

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

    // gif and jpg are answered with the PNG, which every browser shows whatever the address
    // says; any other format is a decoration of the answer, and a PNG is drawn. The commercial
    // drop-in service documents the format with a dot as well (chof=.svg).
    void ReadFormat(std::string_view format) {
        if (!format.empty() && format.front() == '.') format.remove_prefix(1);
        if (format.empty() || format == "png" || format == "gif" || format == "jpg" || format == "jpeg") result_.format = OutputFormat::Png;
        else if (format == "svg") result_.format = OutputFormat::Svg;
        else if (format == "validate") result_.format = OutputFormat::Validate;
        else if (format == "json") result_.format = OutputFormat::Json;
        else Warning("chof", "the output format must be png, svg, json, gif, jpg or validate, not " + Quoted(format));
    }

    void ReadType(std::string_view type) {
        if (type == "p3") result_.chart.kind = PieKind::ThreeD;
        else if (type == "p") result_.chart.kind = PieKind::Flat;
        else if (type == "pc") result_.chart.kind = PieKind::Concentric;
        else Problem("cht", "the chart type must be p3, p or pc (the pie charts), not " + Quoted(type));
    }

    // Blogs' typography turned many a "600x200" into "600×200" (UTF-8, or Windows-1252's 0xD7),
    // and some writers type "600X200": each is the size its writer meant.
    void ReadSize(std::string_view text) {
        std::size_t x = text.find_first_of("xX\xD7"), separator = 1;
        if (const auto times = text.find("\xC3\x97"); times < x) x = times, separator = 2;
        // Digits only; a number past any allowed side reads as a million, whatever its length.
        const auto side = [](std::string_view digits, std::int64_t& value) {
            if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return false;
            value = 0;
            for (const char c : digits) value = std::min<std::int64_t>(value * 10 + (c - '0'), 1'000'000);
            return true;
        };
        std::int64_t width = 0, height = 0;
        if (x == std::string::npos || !side(text.substr(0, x), width) || !side(text.substr(x + separator), height))
            return Problem("chs", "the chart size must be WIDTHxHEIGHT, for example 600x200, not " + Quoted(text));
        if (width < kMinPictureSide || width > kMaxPictureSide || height < kMinPictureSide || height > kMaxPictureSide)
            return Problem("chs", "the chart size must be between 16 and 4000 pixels on each side");
        if (width * height > limits_.maxPixels)
            return Problem("chs", "the chart may have at most " + std::to_string(limits_.maxPixels) + " pixels, and " +
                                      std::to_string(width) + "x" + std::to_string(height) + " has " +
                                      std::to_string(width * height));
        result_.chart.width = static_cast<std::int32_t>(width);
        result_.chart.height = static_cast<std::int32_t>(height);
    }

    // The encodings give each series as a list of values, absent ones included.
    void ReadData(std::string_view text) {
        ReadSeries(text);
        auto& series = result_.chart.series;
        const auto largest = [](std::size_t most, const std::vector<ChartEntry>& entries) { return std::max(most, entries.size()); };
        if (series.size() > kMaxSeries) Problem("chd", "a chart may have at most " + std::to_string(kMaxSeries) + " series");
        else if (std::accumulate(series.begin(), series.end(), std::size_t{0}, largest) > kMaxEntries)
            Problem("chd", "a series may have at most " + std::to_string(kMaxEntries) + " values");
    }

    // More rings or slices than this could not be told apart in a picture of 4000 pixels.
    static constexpr std::size_t kMaxSeries = 100, kMaxEntries = 1000;

    void ReadSeries(std::string_view text) {
        auto& series = result_.chart.series;
        series.clear();
        const auto colon = text.find(':');
        const auto encoding = text.substr(0, colon == std::string::npos ? 0 : colon);
        const auto data = colon == std::string::npos ? std::string_view() : text.substr(colon + 1);
        // "a:" is the plain decimal form of the commercial drop-in service: t:'s numbers.
        decimalData_ = encoding == "a" || (!encoding.empty() && encoding[0] == 't' &&
                                           std::all_of(encoding.begin() + 1, encoding.end(), [](char c) { return c >= '0' && c <= '9'; }));
        if (decimalData_) {
            for (const auto part : Split(data, '|')) {
                auto& entries = series.emplace_back();
                if (part.empty()) continue;
                for (const auto item : Split(part, ',')) {
                    if (item.empty() || item == "_") {
                        entries.push_back({});
                        continue;
                    }
                    // "20%": writers who think in percentages mark them so.
                    const auto number = ParseNumber(item.size() > 1 && item.back() == '%' ? item.substr(0, item.size() - 1) : item);
                    if (!number) return Problem("chd", Quoted(item) + " is not a number");
                    entries.push_back({number, {}});
                }
            }
        } else if (encoding == "s") {
            for (const auto part : Split(data, ',')) {
                auto& entries = series.emplace_back();
                for (const char c : part) {
                    const int value = SimpleValue(c);
                    if (value == -2) return Problem("chd", "the simple encoding has no value " + Quoted(std::string(1, c)));
                    entries.push_back(value < 0 ? ChartEntry{} : ChartEntry{double(value), {}});
                }
            }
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
        } else {
            return Problem("chd", "the data must begin with t:, a:, s: or e:, not " + Quoted(text));
        }
        if (data.empty()) series.clear();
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
    // maximum map each series onto 0..1, values outside clipped, the last pair for the rest. A
    // pair that cannot be read leaves its series unscaled; a lone number at the end is passed over.
    void ScaleText(std::string_view text) {
        if (!result_.chart.hasData) return;
        if (!decimalData_) return Warning("chds", "scaling applies to the t: and a: encodings only");
        if (text == "a") return;
        const auto items = Split(text, ',');
        if (items.size() % 2 != 0) Warning("chds", "the scaling must be pairs of minimum and maximum, or a");
        std::vector<std::optional<std::pair<double, double>>> ranges;
        for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
            const auto low = ParseNumber(items[i]), high = ParseNumber(items[i + 1]);
            auto& range = ranges.emplace_back();
            if (!low || !high) Warning("chds", "the scaling must be pairs of minimum and maximum, or a");
            else if (!(*high > *low)) Warning("chds", "each maximum must be larger than its minimum");
            else range.emplace(*low, *high);
        }
        if (ranges.empty()) return;
        auto& series = result_.chart.series;
        for (std::size_t s = 0; s < series.size(); ++s) {
            const auto& range = ranges[std::min(s, ranges.size() - 1)];
            if (!range) continue;
            const auto [low, high] = *range;
            for (auto& entry : series[s])
                if (entry.value) entry.value = std::clamp((*entry.value - low) / (high - low), 0.0, 1.0);
        }
    }

    // chts and chdls: colour, size and (chts) alignment, each part optional: an empty part, one
    // left off or one that cannot be read keeps its default.
    void ReadTextStyle(const char* parameter, std::string_view text, Colour& colour, std::optional<double>& size,
                       TitleAlignment* alignment = nullptr) {
        const auto items = Split(text, ',');
        if (!items[0].empty()) {
            if (const auto parsed = ParseColour(items[0])) colour = *parsed;
            else Warning(parameter, Quoted(items[0]) + " is not a colour RRGGBB");
        }
        if (items.size() > 1 && !items[1].empty()) {
            const auto number = ParseNumber(items[1]);
            if (number && *number >= 1 && *number <= 500) size = *number;
            else Warning(parameter, "the font size must be a number from 1 to 500");
        }
        if (!alignment || items.size() < 3 || items[2].empty()) return;
        if (items[2] == "l") *alignment = TitleAlignment::Left;
        else if (items[2] == "c") *alignment = TitleAlignment::Centre;
        else if (items[2] == "r") *alignment = TitleAlignment::Right;
        else Warning(parameter, "the alignment must be l, c or r, not " + Quoted(items[2]));
    }

    // How the colours of chco reach the slices of the first series and the legend's swatches:
    // an entry past the data takes the colour its position would have.
    struct ColourRule {
        enum class Kind { Pollvane, Cycle, Shades, Gradient } kind = Kind::Pollvane;
        std::vector<std::optional<Colour>> colours;  // Cycle: an unreadable one is the slice's own
        std::size_t slices = 0;                      // Shades and Gradient spread over this many entries

        Colour At(std::size_t k) const {
            const std::size_t last = slices > 0 ? slices - 1 : 0;
            switch (kind) {
                case Kind::Pollvane: return SliceColour(k);
                case Kind::Cycle: return colours[k % colours.size()].value_or(SliceColour(k));
                case Kind::Shades:
                    return last == 0 ? *colours[0] : Lighter(*colours[0], 0.75 * double(std::min(k, last)) / double(last));
                case Kind::Gradient: {
                    if (colours.size() >= slices || k >= slices) return *colours[k % colours.size()];
                    const double along = double(k) / double(last) * double(colours.size() - 1);
                    const auto from = std::min(static_cast<std::size_t>(along), colours.size() - 2);
                    return Mix(*colours[from], *colours[from + 1], along - double(from));
                }
            }
            return SliceColour(k);
        }
    };

    // chco: "|" between the slices of a series and "," between series. One colour alone for a
    // series of several slices gives them its shades, from the colour itself towards white. A
    // pie of one series takes a "," list as its slices' colours, spread between the listed ones
    // where there are fewer colours than slices. A colour that cannot be read leaves its slices
    // the colours they have without chco (in a spread, the colour of its place in the list); with
    // none read, the link draws as without chco.
    // Returns the rule of the first series.
    ColourRule ReadColours(std::string_view text) {
        auto& series = result_.chart.series;
        for (auto& entries : series) ColourByPosition(entries);
        ColourRule first;
        first.slices = series.empty() ? 0 : series.front().size();
        if (text.empty()) return first;
        std::vector<std::vector<std::optional<Colour>>> perSeries;
        for (const auto seriesText : Split(text, ',')) {
            auto& colours = perSeries.emplace_back();
            for (const auto item : Split(seriesText, '|')) {
                colours.push_back(ParseColour(item));
                if (!colours.back()) Warning("chco", Quoted(item) + " is not a colour RRGGBB");
            }
        }
        // Not one colour read: the link draws as without chco.
        if (std::none_of(perSeries.begin(), perSeries.end(),
                         [](const auto& c) { return std::any_of(c.begin(), c.end(), [](const auto& colour) { return colour.has_value(); }); }))
            return first;
        const bool oneColourEach = std::all_of(perSeries.begin(), perSeries.end(), [](const auto& c) { return c.size() == 1; });
        if (series.size() <= 1 && perSeries.size() > 1 && oneColourEach) {
            first.kind = ColourRule::Kind::Gradient;
            for (std::size_t i = 0; i < perSeries.size(); ++i) first.colours.push_back(perSeries[i][0].value_or(SliceColour(i)));
            perSeries = {first.colours};
        }
        for (std::size_t s = 0; s < std::max<std::size_t>(series.size(), 1); ++s) {
            ColourRule rule = s == 0 ? first : ColourRule{};
            rule.slices = s < series.size() ? series[s].size() : first.slices;
            if (rule.kind != ColourRule::Kind::Gradient) {
                rule.colours = perSeries[s % perSeries.size()];
                const bool shades = rule.colours.size() == 1 && rule.colours[0] && rule.slices > 1;
                rule.kind = shades ? ColourRule::Kind::Shades : ColourRule::Kind::Cycle;
            }
            if (s < series.size())
                for (std::size_t k = 0; k < series[s].size(); ++k)
                    if (rule.kind != ColourRule::Kind::Cycle || rule.colours[k % rule.colours.size()])
                        series[s][k].colour = rule.At(k);
            if (s == 0) first = rule;
        }
        return first;
    }

    // chf: "bg" the picture, "c" the chart area, "a" the whole picture's transparency; each
    // solid ("s"), a linear gradient ("lg") or linear stripes ("ls"). A fill that cannot be
    // read is left out, and the others still apply.
    void ReadFills(std::string_view text) {
        for (const auto fillText : Split(text, '|')) {
            const auto items = Split(fillText, ',');
            if (items.size() < 3) {
                Warning("chf", Quoted(fillText) + " is not a fill: bg, c or a, then s, lg or ls, then colours");
                continue;
            }
            // Fills of other charts' parts (bars, single slices of another service) are not a
            // pie's: they are passed over, as unknown parameters are.
            const auto& area = items[0];
            if (area != "bg" && area != "c" && area != "a") continue;
            if (const auto fill = ReadFill(fillText, items)) {
                if (area == "bg") result_.chart.background = *fill;
                else if (area == "c") result_.chart.chartArea = *fill;
                else if (fill->kind == AreaFill::Kind::Solid) result_.chart.opacity = fill->stops.front().alpha;
                else Warning("chf", "the transparency (a) is a solid fill: a,s,RRGGBBAA");
            }
        }
    }

    std::optional<AreaFill> ReadFill(std::string_view fillText, const std::vector<std::string_view>& items) {
        AreaFill fill;
        if (items[1] == "s") {
            std::uint8_t alpha = 255;
            const auto colour = ParseColour(items[2], &alpha);
            if (!colour || items.size() != 3) {
                Warning("chf", Quoted(fillText) + " is not a solid fill: bg,s,RRGGBB");
                return std::nullopt;
            }
            fill.stops.push_back({*colour, alpha, 0});
            return fill;
        }
        if (items[1] != "lg" && items[1] != "ls") {
            Warning("chf", "a fill is s, lg or ls, not " + Quoted(items[1]));
            return std::nullopt;
        }
        fill.kind = items[1] == "lg" ? AreaFill::Kind::Gradient : AreaFill::Kind::Stripes;
        const auto angle = ParseNumber(items[2]);
        if (!angle || items.size() < 5 || items.size() % 2 != 1) {
            Warning("chf", Quoted(fillText) + " needs an angle, then pairs of colour and offset");
            return std::nullopt;
        }
        fill.angle = *angle;
        for (std::size_t i = 3; i + 1 < items.size(); i += 2) {
            std::uint8_t alpha = 255;
            const auto colour = ParseColour(items[i], &alpha);
            const auto at = ParseNumber(items[i + 1]);
            if (!colour || !at || *at < 0 || *at > 1) {
                Warning("chf", Quoted(fillText) + ": each colour RRGGBB is followed by a number from 0 to 1");
                return std::nullopt;
            }
            fill.stops.push_back({*colour, alpha, *at});
        }
        return fill;
    }

    // chdl with chdlp: the position, an "s" after it that leaves out empty entries, and after a
    // "|" the order: l as given, r reversed, a list of positions ("2,0,1") only those entries in
    // that order. An empty part, or one that cannot be read, keeps its default.
    void ReadLegend(const std::vector<std::string>& texts, std::string_view text, ColourRule rule) {
        auto& chart = result_.chart;
        // Without data the legend's entries are what the colours spread over.
        if (chart.series.empty()) rule.slices = texts.size();
        const auto bar = text.find('|');
        auto position = text.substr(0, bar);
        auto order = bar == std::string::npos ? std::string_view() : text.substr(bar + 1);
        const bool skipEmpty = !position.empty() && position.back() == 's';
        if (skipEmpty) position.remove_suffix(1);
        static const std::pair<std::string_view, LegendPosition> kPositions[] = {
            {"", LegendPosition::Right}, {"r", LegendPosition::Right}, {"l", LegendPosition::Left},
            {"t", LegendPosition::Top}, {"b", LegendPosition::Bottom}, {"tv", LegendPosition::TopVertical},
            {"bv", LegendPosition::BottomVertical}};
        const auto known = std::find_if(std::begin(kPositions), std::end(kPositions),
                                        [position](const auto& entry) { return entry.first == position; });
        if (known != std::end(kPositions)) chart.legendPosition = known->second;
        else Warning("chdlp", "the legend position must be r, l, t, b, tv or bv, not " + Quoted(position));

        std::vector<std::size_t> shown;
        if (order == "r") {
            for (std::size_t k = texts.size(); k-- > 0;) shown.push_back(k);
        } else if (!order.empty() && order != "l" && order != "a") {
            for (const auto item : Split(order, ',')) {
                if (item.empty()) continue;  // "0,1,2," as a loop that writes a comma after each
                const auto number = ParseNumber(item);
                if (!number || *number < 0 || *number != std::floor(*number)) {
                    Warning("chdlp", "the legend order must be l, r or positions such as 2,0,1, not " + Quoted(order));
                    shown.clear();
                    order = {};
                    break;
                }
                if (*number < double(texts.size())) shown.push_back(static_cast<std::size_t>(*number));
            }
        }
        if (order.empty() || order == "l" || order == "a")
            for (std::size_t k = 0; k < texts.size(); ++k) shown.push_back(k);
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
    void ReadRotation(std::string_view text) {
        const auto radians = ParseNumber(text);
        if (!radians || std::abs(*radians) > 1000) return Warning("chp", Quoted(text) + " is not an angle in radians");
        result_.chart.startAngle = std::fmod(*radians, 2 * kPi);
    }

    // chma: left, right, top and bottom margins in pixels, each 0 when empty, left off or
    // unreadable; a "|" and the legend's least size may follow, which the layout does not need.
    void ReadMargins(std::string_view text) {
        const auto items = Split(text.substr(0, text.find('|')), ',');
        std::int32_t* margins[] = {&result_.chart.marginLeft, &result_.chart.marginRight, &result_.chart.marginTop,
                                   &result_.chart.marginBottom};
        if (items.size() > 4) Warning("chma", "the margins are four numbers: left,right,top,bottom");
        for (std::size_t i = 0; i < std::min<std::size_t>(items.size(), 4); ++i) {
            if (items[i].empty()) continue;
            const auto number = ParseNumber(items[i]);
            if (number && *number >= 0 && *number <= kMaxPictureSide)
                *margins[i] = static_cast<std::int32_t>(std::lround(*number));
            else Warning("chma", "each margin must be a number of pixels from 0 to 4000, not " + Quoted(items[i]));
        }
    }

    const LinkLimits& limits_;
    ParsedLink result_;
    bool decimalData_ = false;  // chd is t: or a:, which chds scales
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

std::vector<std::string> ValidationLines(const ParsedLink& parsed) {
    std::vector<std::string> lines;
    for (const auto& problem : parsed.problems) lines.push_back(problem.Line());
    for (const auto& warning : parsed.warnings) lines.push_back(warning.Line());
    return lines;
}

std::string_view QueryOfLink(std::string_view link) {
    const auto question = link.find('?');
    if (question == std::string_view::npos) return {};
    auto query = link.substr(question + 1);
    return query.substr(0, query.find('#'));
}

}  // namespace pollvane::chart
