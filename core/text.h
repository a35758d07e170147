#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pollvane {

// Replaces every occurrence of `old` in `text` by `replacement`, in place. Matches are found left to
// right and never overlap; inserted text is not searched again, so ReplaceAll("a&b", "&", "&amp;")
// gives "a&amp;b". An empty `old` changes nothing. Linear in the length of text and result.
// Matching is byte-wise, which is exact for the single-byte patterns the program uses.
void ReplaceAll(std::string& text, std::string_view old, std::string_view replacement);

// Appends `value` in the "%i" form: plain decimal, "-" before negatives, no leading zeros.
void AppendInteger(std::string& text, std::int32_t value);
std::string FormatInteger(std::int32_t value);

struct IntegerReading {
    std::int32_t value = 0;
    bool hasDigits = false;  // false: no digit where the first one should be; value is then 0
};

// Reads a decimal integer the way survey files and number fields are read: leading white space
// (space and 0x09-0x0D), an optional "+" or "-", then the longest run of ASCII digits; whatever
// follows is ignored. Digits gather as value * 10 + digit modulo 2^32, negated at the end, so an
// over-long number wraps instead of failing: "4294967301" reads 5.
IntegerReading ReadInteger(std::string_view text);

}  // namespace pollvane
