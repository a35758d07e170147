#pragma once

// What the fuzz targets share: the one way a target reports a broken property, a reader of
// structured values from the fuzzer's bytes, and the slow references the targets compare against.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/survey_record.h"

namespace pollvane::fuzz {

// A broken property aborts: libFuzzer records the input as a crash, and the replay main fails.
inline void Check(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "broken: %s\n", property);
    std::abort();
}

// Takes values off the front of the input. Once the input runs dry every value reads as zero or
// empty, so even the shortest input makes a complete case.
class ByteSource {
public:
    ByteSource(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    std::uint8_t Byte() {
        if (rest_.empty()) return 0;
        const auto byte = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return byte;
    }

    // Little-endian, so that short inputs still reach small and negative values.
    std::int32_t Int32() {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8) value |= std::uint32_t{Byte()} << shift;
        return static_cast<std::int32_t>(value);
    }

    // A length byte, then that many bytes (fewer when the input ends first).
    std::string Text() { return std::string(Take(Byte())); }

    std::string_view Take(std::size_t size) {
        const auto taken = rest_.substr(0, size);
        rest_.remove_prefix(taken.size());
        return taken;
    }

    std::string_view Rest() const { return rest_; }

private:
    std::string_view rest_;
};

// A record from the input: the question, five times answer and percentage, width and height.
inline SurveyRecord SurveyFrom(ByteSource& source) {
    SurveyRecord survey;
    survey.question = source.Text();
    for (std::size_t slot = 0; slot < survey.answers.size(); ++slot) {
        survey.answers[slot] = source.Text();
        survey.percents[slot] = source.Int32();
    }
    survey.sizeX = source.Int32();
    survey.sizeY = source.Int32();
    return survey;
}

struct ReferenceInteger {
    std::int32_t value = 0;
    bool hasDigits = false;
};

// Integer reading done the long way: find the digit run first, then take its value modulo 2^32
// as a sum of digit * 10^position from the right. The core gathers left to right instead, so the
// two only agree when both are right.
inline ReferenceInteger ReferenceReadInteger(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t at = 0;
    while (at < text.size() && isSpace(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::size_t end = at;
    while (end < text.size() && isDigit(text[end])) ++end;

    constexpr std::uint64_t modulus = std::uint64_t{1} << 32;
    std::uint64_t sum = 0, power = 1;
    for (std::size_t i = end; i > at; --i) {
        sum = (sum + static_cast<std::uint64_t>(text[i - 1] - '0') * power) % modulus;
        power = power * 10 % modulus;
    }
    if (negative) sum = (modulus - sum) % modulus;
    const auto value = sum >= modulus / 2 ? static_cast<std::int64_t>(sum) - static_cast<std::int64_t>(modulus)
                                          : static_cast<std::int64_t>(sum);
    return {static_cast<std::int32_t>(value), end > at};
}

// The "%i" form, from the C library rather than the core's own formatting.
inline std::string PercentI(std::int32_t value) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%i", static_cast<int>(value));
    return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace pollvane::fuzz
