// Integer reading, as survey files and number fields use it, against a slow reference and the C
// library; and the "%i" writing the other way round.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"
#include "fuzz/fuzz_support.h"

namespace pollvane::fuzz {
namespace {

// A number field looks at the first 63 characters of the control's text only, and refuses a text
// with no digit where the first one belongs.
std::optional<std::int32_t> ReadNumberField(std::string_view text) {
    const auto reading = ReadInteger(text.substr(0, 63));
    if (!reading.hasDigits) return std::nullopt;
    return reading.value;
}

// The same rule as the platform applies it: the text goes through a 64-byte buffer that ends in
// a NUL, and the reading stops at the first NUL.
std::optional<std::int32_t> ReferenceNumberField(std::string_view text) {
    char buffer[64] = {};
    text.copy(buffer, sizeof buffer - 1);
    const auto reading = ReferenceReadInteger(buffer);
    if (!reading.hasDigits) return std::nullopt;
    return reading.value;
}

// strtoll agrees with the reading while the digit run fits into 64 bits without saturating.
void CheckAgainstCLibrary(const std::string& text, const IntegerReading& reading) {
    const char* const begin = text.c_str();
    const char* at = begin;
    while (*at == ' ' || (*at >= '\t' && *at <= '\r')) ++at;
    if (*at == '+' || *at == '-') ++at;
    const auto digits = std::strspn(at, "0123456789");
    if (digits == 0 || digits > 18) return;
    const long long wide = std::strtoll(begin, nullptr, 10);
    Check(reading.value == static_cast<std::int32_t>(static_cast<std::uint32_t>(wide)),
          "ReadInteger agrees with strtoll modulo 2^32");
}

}  // namespace
}  // namespace pollvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pollvane;
    using namespace pollvane::fuzz;
    const std::string text(reinterpret_cast<const char*>(data), size);

    const auto reading = ReadInteger(text);
    const auto reference = ReferenceReadInteger(text);
    Check(reading.hasDigits == reference.hasDigits, "ReadInteger finds digits as the reference does");
    Check(reading.value == reference.value, "ReadInteger gives the reference's value");
    Check(reading.hasDigits || reading.value == 0, "no digits read as 0");
    CheckAgainstCLibrary(text, reading);

    Check(ReadNumberField(text) == ReferenceNumberField(text), "number fields read the first 63 characters");

    // Writing: every value read here is written in the "%i" form and reads back as itself.
    const auto written = FormatInteger(reading.value);
    Check(written == PercentI(reading.value), "FormatInteger writes the %i form");
    Check(ReadNumberField(written) == reading.value, "a written integer reads back");
    return 0;
}
