#include "chart/layout_parts.h"

#include <memory>
#include <string>

#include "chart/font_widths.h"

namespace pollvane::chart::layout {

namespace {

std::string_view TrimRight(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Where a label's "(p%)" begins: a label "answer (p%)" keeps it when it must be shortened, so that
// the percentage stays readable. The whole label when it has none.
std::size_t SuffixStart(std::string_view label) {
    if (label.size() < 4 || label.substr(label.size() - 2) != "%)") return label.size();
    const auto open = label.rfind(" (");
    if (open == std::string_view::npos) return label.size();
    auto digits = label.substr(open + 2, label.size() - 2 - (open + 2));
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    const bool number = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    return number ? open : label.size();
}

// No more than kLongestText bytes, ending at a character's end.
std::string_view Measured(std::string_view text) {
    if (text.size() <= kLongestText) return text;
    std::size_t end = kLongestText;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

double Ascent(double size) { return size * kFontMetrics.ascent / kFontMetrics.unitsPerEm; }
double Descent(double size) { return size * kFontMetrics.descent / kFontMetrics.unitsPerEm; }

text::ShapedText Typesetter::Whole(std::string_view text, double size, bool bold) const {
    return shaper_.Shape(Measured(text), size, bold);
}

text::ShapedText Typesetter::Fit(std::string_view text, double maxWidth, double size, bool bold, std::size_t keepSuffixFrom,
                                 bool cut) const {
    // A column sized for a text as lead + width gives back that width only to within
    // rounding: the text must still fit whole.
    const double room = maxWidth * (1 + 1e-12) + 1e-9;
    if (text.size() > kLongestText) {
        text = Measured(text);
        keepSuffixFrom = text::kNoSuffix;
        cut = true;
    }
    if (!cut) return text::ShortenShaped(shaper_, text, room, size, bold, keepSuffixFrom);
    std::string ended(TrimRight(text));
    if (ended.empty()) return {};
    ended += kEllipsis;
    return text::ShortenShaped(shaper_, ended, room, size, bold);
}

text::ShapedText Typesetter::FitLabel(std::string_view label, double maxWidth, double size, const text::ShapedText& whole) const {
    if (label.size() <= kLongestText && whole.width <= maxWidth * (1 + 1e-12) + 1e-9) return whole;
    const auto split = SuffixStart(label);
    if (split == label.size()) return Fit(label, maxWidth, size, false);
    auto kept = Fit(label, maxWidth, size, false, split);
    if (!kept.text.empty()) return kept;
    return Fit(label.substr(0, split), maxWidth, size, false, text::kNoSuffix, true);
}

Text Typesetter::Make(text::ShapedText shaped, double x, double centreY, Anchor anchor, Colour colour) {
    const double width = shaped.width, size = shaped.size;
    const double baseline = centreY + (Ascent(size) - Descent(size)) / 2;
    const double left = anchor == Anchor::Start ? x : anchor == Anchor::End ? x - width : x - width / 2;
    Text text{shaped.text, x, baseline, anchor, size, shaped.bold, colour,
              left, baseline - Ascent(size), left + width, baseline + Descent(size)};
    text.shaped = std::make_shared<const text::ShapedText>(std::move(shaped));
    return text;
}

}  // namespace pollvane::chart::layout
