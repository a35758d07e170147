#include "core/text.h"

#include <charconv>

#include "core/byte_escape.h"

namespace pollvane {

namespace {

// One byte for another in place.
void ReplaceByteInPlace(std::string& text, char old, char replacement) {
    detail::ReplaceBytes(text.data(), text.data() + text.size(), old, replacement);
}

// One byte for up to eight, as "&" -> "&amp;", into one exactly sized result.
void ReplaceByte(std::string& text, char old, std::string_view replacement) {
    const detail::ByteEscaper<1> escaper(std::array{detail::ByteEscape{old, replacement}});
    const std::size_t size = escaper.EscapedSize(text);
    if (size == text.size()) return;  // no match: a match would grow or shrink the text
    std::string result;
    result.reserve(size);
    escaper.Append(result, text);
    text = std::move(result);
}

}  // namespace

void ReplaceAll(std::string& text, std::string_view old, std::string_view replacement) {
    if (old.empty()) return;
    // The one-byte paths take the pattern by value: either view may point into `text`, which the
    // in-place path changes as it goes.
    if (old.size() == 1 && replacement.size() == 1)
        return ReplaceByteInPlace(text, old[0], replacement[0]);
    if (old.size() == 1 && replacement.size() <= 8) return ReplaceByte(text, old[0], replacement);

    std::size_t count = 0;
    for (auto at = text.find(old); at != std::string::npos; at = text.find(old, at + old.size())) ++count;
    if (count == 0) return;

    // Build the result in one exactly sized buffer: linear however many matches there are.
    std::string result;
    result.reserve(text.size() - count * old.size() + count * replacement.size());
    std::size_t done = 0;
    for (auto at = text.find(old); at != std::string::npos; at = text.find(old, done)) {
        result.append(text, done, at - done).append(replacement);
        done = at + old.size();
    }
    result.append(text, done, std::string::npos);
    text = std::move(result);
}

void AppendInteger(std::string& text, std::int32_t value) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
}

std::string FormatInteger(std::int32_t value) {
    std::string text;
    AppendInteger(text, value);
    return text;
}

IntegerReading ReadInteger(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';

    IntegerReading reading;
    std::uint32_t value = 0;  // unsigned: the wrap-around is intended and must not be UB
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10u + static_cast<std::uint32_t>(text[at] - '0');
        reading.hasDigits = true;
    }
    if (negative) value = 0u - value;
    reading.value = static_cast<std::int32_t>(value);
    return reading;
}

}  // namespace pollvane
