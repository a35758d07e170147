#include "chart/svg.h"

#include <gtest/gtest.h>

#include "chart/encoding.h"
#include "chart/layout.h"

namespace pollvane::chart {
namespace {

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(ChartSvg, DefaultSurveyIsAStandaloneDocument) {
    const auto svg = WriteSvg(LayOutChart(SurveyRecord{}));
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
    EXPECT_NE(svg.find(" width=\"600\" height=\"200\" viewBox=\"0 0 600 200\""), std::string::npos);
    EXPECT_NE(svg.find("font-family=\"Arial, 'Liberation Sans', Helvetica, sans-serif\""), std::string::npos);
    EXPECT_NE(svg.find(">This is a question?</text>"), std::string::npos);
    EXPECT_NE(svg.find(">Option 4 was selected (40%)</text>"), std::string::npos);
    for (const char* colour : {"#3366cc", "#dc3912", "#ff9900", "#109618", "#990099"})
        EXPECT_EQ(Count(svg, "fill=\"" + std::string(colour) + '"'), 1u) << colour;
    // Nothing that runs or loads: no script, no link, no reference outside the document.
    for (const char* outside : {"<script", "href", "<image", "<foreignObject", "@import", "url(h"})
        EXPECT_EQ(svg.find(outside), std::string::npos) << outside;
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

TEST(ChartSvg, SurveyTextsNeverBecomeMarkup) {
    SurveyRecord survey;
    survey.sizeX = 2000;
    survey.question = "<script>alert(1)</script> ]]> &#60; &amp; \"q\"";
    survey.answers[0] = "<![CDATA[x]]><!-- -->";
    const auto svg = WriteSvg(LayOutChart(survey));
    EXPECT_NE(svg.find(">&lt;script&gt;alert(1)&lt;/script&gt; ]]&gt; &amp;#60; &amp;amp; \"q\"</text>"), std::string::npos)
        << svg;
    EXPECT_NE(svg.find(">&lt;![CDATA[x]]&gt;&lt;!-- --&gt; (5%)</text>"), std::string::npos);
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    EXPECT_EQ(svg.find("]]>"), std::string::npos);
}

TEST(ChartSvg, TextsAreUtf8FromWindows1252) {
    SurveyRecord survey;
    survey.question = "Gr\xFC\xDF" "e \x80 \x85 \x93ok\x94 \x81\x01\x7F";
    const auto svg = WriteSvg(LayOutChart(survey));
    EXPECT_NE(svg.find(">Grüße € … “ok” \uFFFD\uFFFD\uFFFD</text>"), std::string::npos) << svg;
}

TEST(ChartSvg, SameSceneSameBytes) {
    SurveyRecord survey;
    survey.percents = {1, 2, 3, 4, 7};
    EXPECT_EQ(WriteSvg(LayOutChart(survey)), WriteSvg(LayOutChart(survey)));
}

TEST(ChartEncoding, EveryByteHasOneCharacter) {
    const struct {
        unsigned char byte;
        char32_t character;
    } rows[] = {{'A', U'A'}, {0x00, 0xFFFD}, {0x09, 0xFFFD}, {0x7F, 0xFFFD}, {0x80, 0x20AC},
                {0x81, 0xFFFD}, {0x8D, 0xFFFD}, {0x8F, 0xFFFD}, {0x90, 0xFFFD}, {0x9D, 0xFFFD},
                {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xFF, 0x00FF}};
    for (const auto& row : rows) EXPECT_EQ(CharacterOfCp1252(row.byte), row.character) << int(row.byte);
}

}  // namespace
}  // namespace pollvane::chart
