#include "cli/terminal_text.h"

#include "chart/encoding.h"

namespace pollvane::cli {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

struct Range {
    char32_t first, last;
};

template <std::size_t N>
bool InRanges(char32_t c, const Range (&ranges)[N]) {
    for (const auto& range : ranges)
        if (c >= range.first && c <= range.last) return true;
    return false;
}

// The blocks that terminals draw two columns wide, and the marks they draw on the character before.
constexpr Range kWide[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

std::size_t ColumnsOfCharacter(char32_t c) {
    if (InRanges(c, kZeroWidth)) return 0;
    return InRanges(c, kWide) ? 2 : 1;
}

}  // namespace

std::string WithoutControls(std::string_view text, bool utf8) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        if (!utf8) {
            const auto c = static_cast<unsigned char>(text.front());
            shown += IsControl(c) ? '?' : text.front();
            text.remove_prefix(1);
            continue;
        }
        const auto decoded = chart::DecodeUtf8(text);
        const auto length = decoded.length == 0 ? 1 : decoded.length;
        if (decoded.length == 0 || IsControl(decoded.character))
            shown += kReplacement;
        else
            shown.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return shown;
}

std::size_t ColumnsOf(std::string_view text, bool utf8) {
    if (!utf8) return text.size();
    std::size_t columns = 0;
    while (!text.empty()) {
        const auto decoded = chart::DecodeUtf8(text);
        columns += decoded.length == 0 ? 1 : ColumnsOfCharacter(decoded.character);
        text.remove_prefix(decoded.length == 0 ? 1 : decoded.length);
    }
    return columns;
}

std::string_view TailInColumns(std::string_view text, std::size_t columns, bool utf8) {
    if (!utf8) return text.size() <= columns ? text : text.substr(text.size() - columns);
    // Back from the end a character at a time: a character starts at a byte that is no
    // continuation byte.
    std::size_t start = text.size(), used = 0;
    while (start > 0) {
        std::size_t begin = start - 1;
        while (begin > 0 && start - begin < 4 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
        const auto character = text.substr(begin, start - begin);
        const auto width = ColumnsOf(character, true);
        if (used + width > columns) break;
        used += width;
        start = begin;
    }
    return text.substr(start);
}

}  // namespace pollvane::cli
