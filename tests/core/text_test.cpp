#include "core/text.h"

#include <gtest/gtest.h>

namespace pollvane {
namespace {

struct ReplaceCase {
    const char* name;
    std::string text, old, replacement, expected;
};

TEST(ReplaceAll, Table) {
    const ReplaceCase cases[] = {
        {"spaces to pluses", "a b  c ", " ", "+", "a+b++c+"},
        {"inserted text is not searched again", "a&b&&c", "&", "&amp;", "a&amp;b&amp;&amp;c"},
        {"already escaped text escapes again", "&amp;", "&", "&amp;", "&amp;amp;"},
        {"empty old changes nothing", "abc", "", "x", "abc"},
        {"empty replacement deletes", "\ra\r\rb\r", "\r", "", "ab"},
        {"no match", "abc", "x", "yy", "abc"},
        {"empty text", "", " ", "+", ""},
        {"matches do not overlap", "aaaa", "aa", "b", "bb"},
        {"odd run leaves the tail", "aaa", "aa", "b", "ba"},
        {"case-sensitive", "Aa", "a", "b", "Ab"},
        {"shrinking multi-byte", "x<>y<>", "<>", "-", "x-y-"},
        {"high bytes are plain bytes", "\xFC \xFC", " ", "+", "\xFC+\xFC"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        ReplaceAll(text, c.old, c.replacement);
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

TEST(ReplaceAll, PatternAndReplacementMayPointIntoTheText) {
    std::string text = "aab&ab";
    ReplaceAll(text, std::string_view(text).substr(2, 1), std::string_view(text).substr(4, 1));
    EXPECT_EQ(text, "aaa&aa");
    text = "ab&ab";
    ReplaceAll(text, std::string_view(text).substr(2, 1), "&amp;");
    EXPECT_EQ(text, "ab&amp;ab");
}

// The plainest possible loop, to hold the fast paths against.
std::string ReplaceByteNaively(const std::string& text, char old, const std::string& replacement) {
    std::string result;
    for (const char c : text) result += c == old ? replacement : std::string(1, c);
    return result;
}

// Long texts go through blocks of 64 bytes: matches on and around block edges, at the start and
// the end, and runs of matches, against the plainest possible loop.
TEST(ReplaceAll, OneBytePatternsAcrossBlockEdges) {
    const auto naive = ReplaceByteNaively;
    for (const std::string replacement : {"", "&amp;", "12345678"}) {
        for (const std::size_t length : {127u, 128u, 129u, 300u, 40000u}) {
            std::string text(length, 'x');
            for (const std::size_t at : {0u, 1u, 62u, 63u, 64u, 65u, 127u, 128u, 191u, 192u, 193u})
                if (at < length) text[at] = '&';
            text[length - 1] = '&';
            for (std::size_t at = length / 2; at < std::min(length, length / 2 + 70); ++at) text[at] = '&';
            std::string replaced = text;
            ReplaceAll(replaced, "&", replacement);
            EXPECT_EQ(replaced, naive(text, '&', replacement)) << length << " '" << replacement << "'";
        }
    }
}

// Texts go sixteen bytes at a time, with a separate path for vectors of more than one match:
// every length up to a few vectors and the bytes left over after them, every place in a vector,
// and densities from most bytes matching to nearly none.
TEST(ReplaceAll, OneBytePatternsAtEveryDensity) {
    std::uint32_t state = 1;
    const auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 8; };
    for (const std::string replacement : {"", "+", "&amp;", "12345678"}) {
        for (const std::uint32_t every : {2u, 5u, 16u, 31u, 200u}) {
            for (std::size_t length = 0; length < 160; ++length) {
                std::string text(length, 'x');
                for (char& c : text)
                    if (next() % every == 0) c = '&';
                std::string replaced = text;
                ReplaceAll(replaced, "&", replacement);
                ASSERT_EQ(replaced, ReplaceByteNaively(text, '&', replacement))
                    << "'" << text << "' -> '" << replacement << "'";
            }
        }
    }
}

TEST(ReplaceAll, ManyMatchesInALongText) {
    std::string text(1 << 20, '&');
    ReplaceAll(text, "&", "&amp;");
    ASSERT_EQ(text.size(), 5u << 20);
    EXPECT_EQ(text.compare(0, 10, "&amp;&amp;"), 0);
    EXPECT_EQ(text.compare(text.size() - 5, 5, "&amp;"), 0);
}

TEST(FormatInteger, PercentIForm) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {600, "600"}, {-5, "-5"},
        {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(FormatInteger(value), text) << value;
}

struct ReadCase {
    const char* text;
    std::int32_t value;
    bool hasDigits;
};

TEST(ReadInteger, Table) {
    const ReadCase cases[] = {
        {"600", 600, true},
        {"  -17 apples", -17, true},
        {"+8", 8, true},
        {"12.9", 12, true},
        {"12abc", 12, true},
        {"007", 7, true},
        {"0x1F", 0, true},
        {"\t\n\v\f\r 3", 3, true},
        {"4294967301", 5, true},       // wraps modulo 2^32
        {"-4294967301", -5, true},
        {"2147483648", -2147483647 - 1, true},
        {"-2147483648", -2147483647 - 1, true},
        {"", 0, false},
        {"   ", 0, false},
        {"-", 0, false},
        {"- 5", 0, false},
        {"+-5", 0, false},
        {"abc", 0, false},
        {"x5", 0, false},
        {"\xA0" "5", 0, false},  // a non-breaking space is no white space here
    };
    for (const auto& c : cases) {
        const auto reading = ReadInteger(c.text);
        EXPECT_EQ(reading.value, c.value) << '"' << c.text << '"';
        EXPECT_EQ(reading.hasDigits, c.hasDigits) << '"' << c.text << '"';
    }
}

TEST(ReadInteger, AMillionLeadingZerosStillReadTheValue) {
    EXPECT_EQ(ReadInteger(std::string(1000000, '0') + "42").value, 42);
}

}  // namespace
}  // namespace pollvane
