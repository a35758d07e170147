#include "core/website_code.h"

#include <gtest/gtest.h>

#include "core/chart_link.h"

namespace pollvane {
namespace {

TEST(BuildWebsiteCode, DefaultSurvey) {
    EXPECT_EQ(BuildWebsiteCode(BuildChartLink(SurveyRecord{})),
              "<img src=\"http://quickchart.io/chart?chs=600x200&amp;cht=p3&amp;"
              "chtt=This+is+a+question?&amp;chd=t:5,15,25,40,15&amp;"
              "chl=Option+1+was+selected+(5%)|Option+2+was+selected+(15%)|"
              "Option+3+was+selected+(25%)|Option+4+was+selected+(40%)|"
              "Option+5+was+selected+(15%)\" alt=\"Sample chart\" />");
}

TEST(BuildWebsiteCode, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "<img src=\"\" alt=\"Sample chart\" />"},
        {"http://x/chart", "<img src=\"http://x/chart\" alt=\"Sample chart\" />"},
        {"A+&+B", "<img src=\"A+&amp;+B\" alt=\"Sample chart\" />"},
        {"&amp;", "<img src=\"&amp;amp;\" alt=\"Sample chart\" />"},
        {"say \"hi\"&", "<img src=\"say &quot;hi&quot;&amp;\" alt=\"Sample chart\" />"},
        {"<script>'", "<img src=\"<script>'\" alt=\"Sample chart\" />"},
    };
    for (const auto& [link, code] : cases) EXPECT_EQ(BuildWebsiteCode(link), code) << link;
}

TEST(BuildWebsiteCode, LongLinksEscapeAcrossBlockEdges) {
    std::string link, escaped;
    for (std::size_t i = 0; i < 1000; ++i) {
        const char c = i % 63 == 0 ? '&' : i % 64 == 1 ? '"' : static_cast<char>('a' + i % 26);
        link += c;
        escaped += c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
    }
    EXPECT_EQ(BuildWebsiteCode(link), "<img src=\"" + escaped + "\" alt=\"Sample chart\" />");
}

// Both escaped bytes at every density, and in the same sixteen bytes, for every length up to a
// few vectors.
TEST(BuildWebsiteCode, BothBytesAtEveryDensity) {
    std::uint32_t state = 7;
    const auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 8; };
    for (const std::uint32_t every : {2u, 7u, 31u, 500u}) {
        for (std::size_t length = 0; length < 160; ++length) {
            std::string link, escaped;
            for (std::size_t i = 0; i < length; ++i) {
                const auto draw = next();
                const char c = draw % every != 0 ? 'q' : draw / every % 2 == 0 ? '&' : '"';
                link += c;
                escaped += c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
            }
            ASSERT_EQ(BuildWebsiteCode(link), "<img src=\"" + escaped + "\" alt=\"Sample chart\" />") << link;
        }
    }
}

}  // namespace
}  // namespace pollvane
