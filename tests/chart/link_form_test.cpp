#include "chart/link_form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chart/layout.h"
#include "chart/link_survival.h"
#include "survey_builder.h"
#include "core/chart_link.h"

namespace pollvane::chart {
namespace {

ParsedLink ParseLinkOf(const SurveyRecord& survey) { return ParseChartQuery(QueryOfLink(BuildChartLink(survey))); }

std::vector<std::string> ProblemLines(const ParsedLink& parsed) {
    std::vector<std::string> lines;
    for (const auto& problem : parsed.problems) lines.push_back(problem.Line());
    return lines;
}

using testing::MakeSurvey;

TEST(LinkForm, TheLinkOfASurveyDescribesTheSurveysChart) {
    const struct {
        const char* name;
        SurveyRecord survey;
    } cases[] = {
        {"default", SurveyRecord{}},
        {"windows-1252 texts", MakeSurvey("W\xe4hlen Sie \x80 \x85?", {"Gr\xfc\xdf" "e", "\x93quoted\x94", "", "", ""}, {60, 40, 0, 0, 0})},
        {"lone percent signs", MakeSurvey("100% sure? 5%", {"50% off", "%", "a%zz", "", ""}, {1, 2, 3, 0, 0})},
        {"slot 1 empty", MakeSurvey("Best colour", {"", "Red", "", "Blue green", ""}, {0, 60, 0, 40, 0}, 300, 150)},
        {"a gap in the middle", MakeSurvey("Q", {"One", "Two", "", "Four", ""}, {60, 15, 0, 40, 0})},
        {"single slice", MakeSurvey("Only", {"All", "", "", "", ""}, {100, 0, 0, 0, 0})},
        {"no slice", MakeSurvey("Nothing", {"Zero", "Minus", "", "", ""}, {0, -5, 0, 0, 0})},
        {"no slot in use", MakeSurvey("", {"", "", "", "", ""}, {5, 5, 5, 5, 5})},
        {"control bytes and spaces", MakeSurvey("  a\tb  ", {" ", "x\x01y", "", "", ""}, {5, 7, 0, 0, 0}, 16, 4000)},
        {"largest numbers", MakeSurvey("q", {"a", "b", "c", "d", "e"}, {2147483647, -2147483647 - 1, 2147483647, 1, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testing::TextsSurviveLink(c.survey));
        const auto parsed = ParseLinkOf(c.survey);
        EXPECT_EQ(ProblemLines(parsed), std::vector<std::string>{});
        EXPECT_EQ(CanonicalText(parsed.chart), CanonicalText(DescribeSurvey(c.survey)));
        EXPECT_TRUE(parsed.chart == DescribeSurvey(c.survey));
    }
}

TEST(LinkForm, ColoursGoByTheLinksPositionsNotBySlots) {
    // Slots 1, 2 and 4: the link's lists hold three entries, so slot 4 takes the third colour.
    const auto chart = DescribeSurvey(MakeSurvey("Q", {"One", "Two", "", "Four", ""}, {60, 15, 0, 40, 0}));
    ASSERT_EQ(chart.series.size(), 1u);
    std::vector<Colour> colours;
    for (const auto& entry : chart.series[0]) colours.push_back(entry.colour);
    EXPECT_EQ(colours, (std::vector<Colour>{kSliceColours[0], kSliceColours[1], kSliceColours[2]}));
}

TEST(LinkForm, TextsAreDecodedAsTheFormHasThem) {
    const struct {
        const char* query;
        std::string title;
    } cases[] = {
        {"chs=100x100&chtt=a+b", "a b"},
        {"chs=100x100&chtt=a%20b%2Bc", "a b+c"},
        {"chs=100x100&chtt=(5%)", "(5%)"},          // a "%" without two hex digits is itself
        {"chs=100x100&chtt=50%zz%", "50%zz%"},
        // Texts are held as UTF-8: valid UTF-8 as it is, any other bytes read as Windows-1252.
        {"chs=100x100&chtt=%C3%A4%E2%82%AC", "\xC3\xA4\xE2\x82\xAC"},
        {"chs=100x100&chtt=%E4%80", "\xC3\xA4\xE2\x82\xAC"},
        {"chs=100x100&chtt=%E2%98%83", "\xE2\x98\x83"},     // outside Windows-1252, kept
        {"chs=100x100&chtt=%C0%80", "\xC3\x80\xE2\x82\xAC"},  // an overlong form is not UTF-8
        // Control characters, in either reading, are U+FFFD: no picture or XML holds them.
        {"chs=100x100&chtt=a%01b%C2%85", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
        {"chs=100x100&chtt=a%01b%85", "a\xEF\xBF\xBD" "b\xE2\x80\xA6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto parsed = ParseChartQuery(c.query);
        EXPECT_TRUE(parsed.problems.empty());
        ASSERT_EQ(parsed.chart.titleLines.size(), 1u);
        EXPECT_EQ(parsed.chart.titleLines[0], c.title);
    }
    EXPECT_EQ(ParseChartQuery("chs=100x100&chtt=one|two").chart.titleLines, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(QueryOfLink("http://host/chart?chs=1x1&chtt=a#b?c"), "chs=1x1&chtt=a");
}

std::vector<std::optional<double>> Values(const ParsedLink& parsed, std::size_t series = 0) {
    std::vector<std::optional<double>> values;
    for (const auto& entry : parsed.chart.series.at(series)) values.push_back(entry.value);
    return values;
}

TEST(LinkForm, TheThreeDataEncodingsAndScaling) {
    using V = std::vector<std::optional<double>>;
    EXPECT_EQ(Values(ParseChartQuery("chs=99x99&chd=t:5,,12.5,_,-3")), (V{5, std::nullopt, 12.5, std::nullopt, -3}));
    EXPECT_EQ(Values(ParseChartQuery("chs=99x99&chd=t:150,50")), (V{150, 50}));  // not cut to 100
    EXPECT_EQ(Values(ParseChartQuery("chs=99x99&chd=s:AZaz09_")), (V{0, 25, 26, 51, 52, 61, std::nullopt}));
    EXPECT_EQ(Values(ParseChartQuery("chs=99x99&chd=e:AAAB..-.__")), (V{0, 1, 4095, 62 * 64 + 63, std::nullopt}));
    EXPECT_EQ(Values(ParseChartQuery("chs=99x99&chd=t:0,50,200&chds=0,100")), (V{0, 0.5, 1}));
    EXPECT_EQ(Values(ParseChartQuery("chs=99x99&chd=t:7,9&chds=a")), (V{7, 9}));
    const auto two = ParseChartQuery("chs=99x99&cht=pc&chd=t:1,2|3,4,5");
    EXPECT_EQ(two.chart.kind, PieKind::Concentric);
    EXPECT_EQ(Values(two, 1), (V{3, 4, 5}));
    EXPECT_EQ(Values(ParseChartQuery("chs=99x99&chd=s:AB,CD"), 1), (V{2, 3}));
}

TEST(LinkForm, StylesColoursAndPlacement) {
    const auto parsed = ParseChartQuery(
        "chs=300x200&cht=p&chd=t:1,1,1&chco=FF0000|00FF00&chts=0000FF,20&chdl=a|b&chdlp=b|l&chdls=00FF00,11"
        "&chp=1.5&chma=1,2,3,4|80,20&chf=bg,s,EEEEEE|c,lg,90,FFFFFF,0,000000,1|a,s,00000080");
    ASSERT_EQ(ProblemLines(parsed), std::vector<std::string>{});
    const auto& chart = parsed.chart;
    EXPECT_EQ(chart.kind, PieKind::Flat);
    EXPECT_EQ(chart.series[0][2].colour, (Colour{0xFF, 0, 0}));  // slice colours repeat
    EXPECT_EQ(chart.titleColour, (Colour{0, 0, 0xFF}));
    EXPECT_EQ(chart.titleSize, 20.0);
    EXPECT_EQ(chart.legend, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(chart.legendPosition, LegendPosition::Bottom);
    EXPECT_EQ(chart.legendSize, 11.0);
    EXPECT_DOUBLE_EQ(chart.startAngle, 1.5);
    EXPECT_EQ((std::vector<int>{chart.marginLeft, chart.marginRight, chart.marginTop, chart.marginBottom}),
              (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(chart.background.stops.at(0).colour, (Colour{0xEE, 0xEE, 0xEE}));
    ASSERT_TRUE(chart.chartArea);
    EXPECT_EQ(chart.chartArea->kind, AreaFill::Kind::Gradient);
    EXPECT_EQ(chart.opacity, 0x80);

    // One colour for a series of several slices gives its shades, the colour itself first.
    const auto shades = ParseChartQuery("chs=99x99&chd=t:1,1,1&chco=000000").chart.series[0];
    EXPECT_EQ(shades[0].colour, (Colour{0, 0, 0}));
    EXPECT_GT(shades[1].colour.r, 0);
    EXPECT_GT(shades[2].colour.r, shades[1].colour.r);
    // Without chco and chp: Pollvane's colours by position, from 12 o'clock; the sixth slice
    // touches the first and takes a colour of its own.
    const auto plain = ParseChartQuery("chs=99x99&chd=t:1,1,1,1,1,1").chart;
    EXPECT_EQ(plain.series[0][4].colour, kSliceColours[4]);
    EXPECT_EQ(plain.series[0][5].colour, SliceColour(5));
    EXPECT_NE(plain.series[0][5].colour, kSliceColours[0]);
    EXPECT_DOUBLE_EQ(plain.startAngle, -std::acos(-1.0) / 2);
}

// The documented optional parts of chdlp, chts, chdls and chma: an "s" that leaves out empty
// legend entries, the legend's order, the title's alignment, and empty parts for defaults.
TEST(LinkForm, OptionalPartsOfStylesAndPlacement) {
    using Texts = std::vector<std::string>;
    const struct {
        const char* query;
        Texts legend;
        LegendPosition position;
        std::vector<std::size_t> entries;  // each line's place in chdl, where that is not its own
    } legends[] = {
        {"chdl=a||c&chdlp=bvs", {"a", "c"}, LegendPosition::BottomVertical, {0, 2}},
        {"chdl=a||c&chdlp=bv", {"a", "", "c"}, LegendPosition::BottomVertical, {}},
        {"chdl=a||c&chdlp=s", {"a", "c"}, LegendPosition::Right, {0, 2}},
        {"chdl=a|b|c&chdlp=r|r", {"c", "b", "a"}, LegendPosition::Right, {2, 1, 0}},
        {"chdl=a|b|c&chdlp=r|2,0", {"c", "a"}, LegendPosition::Right, {2, 0}},
        {"chdl=a|b|c&chdlp=t|1,7,0", {"b", "a"}, LegendPosition::Top, {1, 0}},
        {"chdl=a|b|c&chdlp=b|0,1,2,", {"a", "b", "c"}, LegendPosition::Bottom, {}},
        {"chdl=a|b|c&chdlp=bs|l", {"a", "b", "c"}, LegendPosition::Bottom, {}},
        {"chdl=a|b|c&chdlp=|", {"a", "b", "c"}, LegendPosition::Right, {}},
        {"chdl=a|b|c&chdlp=", {"a", "b", "c"}, LegendPosition::Right, {}},
    };
    for (const auto& c : legends) {
        SCOPED_TRACE(c.query);
        const auto parsed = ParseChartQuery(std::string("chs=300x200&chd=t:1,2,3&") + c.query);
        ASSERT_EQ(ProblemLines(parsed), Texts{});
        EXPECT_EQ(parsed.chart.legend, c.legend);
        EXPECT_EQ(parsed.chart.legendPosition, c.position);
        EXPECT_EQ(parsed.chart.legendColours.size(), c.legend.size());
        EXPECT_EQ(parsed.chart.legendEntries, c.entries);
    }
    // Swatches keep their entries' colours whatever the order.
    const auto reversed = ParseChartQuery("chs=300x200&chd=t:1,2,3&chdl=a|b|c&chdlp=r|r").chart;
    EXPECT_EQ(reversed.legendColours, (std::vector<Colour>{kSliceColours[2], kSliceColours[1], kSliceColours[0]}));

    const struct {
        const char* query;
        TitleAlignment alignment;
    } titles[] = {{"chts=333333,16,r", TitleAlignment::Right},
                  {"chts=333333,16,l", TitleAlignment::Left},
                  {"chts=333333,16,c", TitleAlignment::Centre},
                  {"chts=333333,16", TitleAlignment::Centre}};
    for (const auto& c : titles) {
        SCOPED_TRACE(c.query);
        const auto parsed = ParseChartQuery(std::string("chs=300x200&chtt=T&") + c.query);
        ASSERT_EQ(ProblemLines(parsed), Texts{});
        EXPECT_EQ(parsed.chart.titleAlignment, c.alignment);
        EXPECT_EQ(parsed.chart.titleSize, 16.0);
    }

    const auto empties = ParseChartQuery("chs=300x200&chdls=,&chts=,,&chma=|2").chart;
    const ChartDescription defaults;
    EXPECT_EQ(empties.legendColour, defaults.legendColour);
    EXPECT_FALSE(empties.legendSize);
    EXPECT_EQ(empties.titleColour, defaults.titleColour);
    EXPECT_FALSE(empties.titleSize);
    EXPECT_EQ(empties.marginLeft + empties.marginRight + empties.marginTop + empties.marginBottom, 0);
    // An empty chco keeps Pollvane's colours; fills of other charts' parts are passed over.
    const auto passedOver = ParseChartQuery("chs=300x200&chd=t:1,2&chco=&chf=ps0-0,lg,45,ffeb3b,0.2,f44336,1|bg,s,000000");
    ASSERT_EQ(ProblemLines(passedOver), Texts{});
    EXPECT_EQ(passedOver.chart.series[0][1].colour, kSliceColours[1]);
    EXPECT_EQ(passedOver.chart.background.stops.at(0).colour, (Colour{0, 0, 0}));
    const auto sizeOnly = ParseChartQuery("chs=300x200&chdls=,14&chma=,,5").chart;
    EXPECT_EQ(sizeOnly.legendSize, 14.0);
    EXPECT_EQ(sizeOnly.marginTop, 5);
}

// chco on a pie: "|" gives each slice its colour in turn, one colour its shades, and on a pie of
// one series a "," list gives the slices the listed colours, spread between them where there are
// fewer colours than slices. Legend entries past the data follow the same rule.
TEST(LinkForm, SliceColoursFromChco) {
    const auto coloursOf = [](const char* query) {
        const auto parsed = ParseChartQuery(std::string("chs=300x200&") + query);
        EXPECT_EQ(ProblemLines(parsed), std::vector<std::string>{}) << query;
        std::vector<Colour> colours;
        for (const auto& entry : parsed.chart.series.at(0)) colours.push_back(entry.colour);
        return colours;
    };
    using C = std::vector<Colour>;
    EXPECT_EQ(coloursOf("chd=t:4,3,2,1&chco=518601,fd2b3b,b1b1b1,fde200"),
              (C{{0x51, 0x86, 0x01}, {0xFD, 0x2B, 0x3B}, {0xB1, 0xB1, 0xB1}, {0xFD, 0xE2, 0x00}}));
    EXPECT_EQ(coloursOf("chd=t:1,1,1&chco=FFFF10,FF2027"), (C{{0xFF, 0xFF, 0x10}, {0xFF, 0x90, 0x1C}, {0xFF, 0x20, 0x27}}));
    EXPECT_EQ(coloursOf("chd=t:1,1,1&chco=FF0000|0000FF"), (C{{0xFF, 0, 0}, {0, 0, 0xFF}, {0xFF, 0, 0}}));
    // Concentric rings: "," goes between series, each series' slices by "|".
    const auto rings = ParseChartQuery("chs=300x200&cht=pc&chd=t:1,1|1,1&chco=FF0000|00FF00,0000FF|FFFFFF").chart;
    EXPECT_EQ(rings.series[1][1].colour, (Colour{0xFF, 0xFF, 0xFF}));

    const auto legend = ParseChartQuery("chs=300x200&chd=t:1,2&chco=FF0000|0000FF&chdl=Alpha+one|Beta+two|Gamma+three").chart;
    EXPECT_EQ(legend.legendColours, (C{{0xFF, 0, 0}, {0, 0, 0xFF}, {0xFF, 0, 0}}));
    // Without chd the legend's entries are what a "," list spreads over.
    const auto noData = ParseChartQuery("chs=300x200&chco=000000,FFFFFF&chdl=a|b|c").chart;
    EXPECT_EQ(noData.legendColours, (C{{0, 0, 0}, {0x80, 0x80, 0x80}, {0xFF, 0xFF, 0xFF}}));
    EXPECT_FALSE(noData.hasData);
}

// Without chco, touching slices never share a colour: past Pollvane's five come ten more, and
// the last slice, which touches the first, takes another where it would repeat it.
TEST(LinkForm, TouchingSlicesDifferInColourWithoutChco) {
    for (std::size_t count = 2; count <= 40; ++count) {
        std::string data = "chs=300x200&chd=t:";
        for (std::size_t k = 0; k < count; ++k) data += k ? ",1" : "1";
        const auto entries = ParseChartQuery(data).chart.series.at(0);
        for (std::size_t k = 0; k < count; ++k)
            EXPECT_NE(entries[k].colour, entries[(k + 1) % count].colour) << count << " slices, slice " << k;
        for (std::size_t k = 0; k < std::min<std::size_t>(count, 5); ++k) EXPECT_EQ(entries[k].colour, kSliceColours[k]);
    }
    // Entries with no slice do not touch anything: the slices around them do.
    const auto gaps = ParseChartQuery("chs=300x200&chd=t:1,_,_,_,_,1,_,_,_,_,_,_,_,_,_,1").chart.series.at(0);
    EXPECT_NE(gaps[15].colour, gaps[0].colour);
    EXPECT_NE(gaps[15].colour, gaps[5].colour);
}

// Each line of chof=validate names its parameter; only a chart type, a size or data that leave no
// picture refuse the link, and the decorations it would draw without are warnings in the same words.
TEST(LinkForm, EachProblemNamesItsParameter) {
    const struct {
        const char* query;
        const char* line;
        bool refuses;
    } cases[] = {
        {"cht=p3", "chs: the chart size is missing: give it as WIDTHxHEIGHT, for example 600x200", true},
        {"chs=15x200", "chs: the chart size must be between 16 and 4000 pixels on each side", true},
        {"chs=4001x16", "chs: the chart size must be between 16 and 4000 pixels on each side", true},
        {"chs=99999999999999999999x16", "chs: the chart size must be between 16 and 4000 pixels on each side", true},
        {"chs=600by200", "chs: the chart size must be WIDTHxHEIGHT, for example 600x200, not \"600by200\"", true},
        {"chs=%FF%FF%FF%FF0cx16", "chs: the chart size must be WIDTHxHEIGHT, for example 600x200, not \"????0cx16\"", true},
        {"chs=4000x4001", "chs: the chart size must be between 16 and 4000 pixels on each side", true},
        {"chs=100x100&cht=bvs", "cht: the chart type must be p3, p or pc (the pie charts), not \"bvs\"", true},
        {"chs=100x100&chd=x:1", "chd: the data must begin with t:, a:, s: or e:, not \"x:1\"", true},
        {"chs=100x100&chd=t:1,two", "chd: \"two\" is not a number", true},
        {"chs=100x100&chd=a:1,two", "chd: \"two\" is not a number", true},
        {"chs=100x100&chd=t:1e9", "chd: \"1e9\" is not a number", true},
        {"chs=100x100&chd=s:A!", "chd: the simple encoding has no value \"!\"", true},
        {"chs=100x100&chd=e:ABC", "chd: the extended encoding takes two characters a value, and \"ABC\" has an odd number", true},
        {"chs=100x100&chd=t:1&chds=5,5", "chds: each maximum must be larger than its minimum", false},
        {"chs=100x100&chd=s:AB&chds=0,10", "chds: scaling applies to the t: and a: encodings only", false},
        {"chs=100x100&chco=red", "chco: \"red\" is not a colour RRGGBB", false},
        {"chs=100x100&chts=000000,0", "chts: the font size must be a number from 1 to 500", false},
        {"chs=100x100&chf=bg,s,GG0000", "chf: \"bg,s,GG0000\" is not a solid fill: bg,s,RRGGBB", false},
        {"chs=100x100&chdlp=x", "chdlp: the legend position must be r, l, t, b, tv or bv, not \"x\"", false},
        {"chs=100x100&chp=north", "chp: \"north\" is not an angle in radians", false},
        {"chs=100x100&chma=1,2,3,4,5", "chma: the margins are four numbers: left,right,top,bottom", false},
        {"chs=100x100&chma=1,-2", "chma: each margin must be a number of pixels from 0 to 4000, not \"-2\"", false},
        {"chs=100x100&chts=000000,10,x", "chts: the alignment must be l, c or r, not \"x\"", false},
        {"chs=100x100&chdlp=b|up", "chdlp: the legend order must be l, r or positions such as 2,0,1, not \"up\"", false},
        {"chs=100x100&chof=bmp", "chof: the output format must be png, svg, json, gif, jpg or validate, not \"bmp\"", false},
        {"chs=100x100&chtt=%1B[31m&chco=%1B[31m", "chco: \"?[31m\" is not a colour RRGGBB", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto parsed = ParseChartQuery(c.query);
        EXPECT_EQ(ValidationLines(parsed), std::vector<std::string>{c.line});
        EXPECT_EQ(parsed.problems.size(), c.refuses ? 1u : 0u);
    }
    const LinkLimits small{1000};
    EXPECT_EQ(ProblemLines(ParseChartQuery("chs=100x100", small)),
              std::vector<std::string>{"chs: the chart may have at most 1000 pixels, and 100x100 has 10000"});
    // Every problem is found, not just the first, what refuses before what is passed over;
    // unknown parameters are no problem.
    const auto lines = ValidationLines(ParseChartQuery("chco=z&chs=1x1&cht=lc&chxt=x&foo"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 5), "cht: ");
    EXPECT_EQ(lines[1].substr(0, 5), "chs: ");
    EXPECT_EQ(lines[2].substr(0, 6), "chco: ");
    EXPECT_EQ(ParseChartQuery("chs=100x100&chof=validate").format, OutputFormat::Validate);
    EXPECT_EQ(ParseChartQuery("chs=100x100&chof=json").format, OutputFormat::Json);
}

// A decoration that cannot be read never refuses the link: the part of it that cannot be read
// keeps its default, as if the writer had left it off, and the rest draws.
TEST(LinkForm, UnreadableDecorationsFallBackToTheirDefaults) {
    const struct {
        const char* query;
        const char* sameAs;  // the link as its writer would have left the part off
        std::size_t warnings;
    } cases[] = {
        {"chf=bg,s,FFFFF", "", 1},
        {"chf=bg,s,FFFFF|c,s,EEEEEE", "chf=c,s,EEEEEE", 1},
        {"chf=c,lg,90,FFFFFF,0,000000,2|bg,s,EEEEEE", "chf=bg,s,EEEEEE", 1},
        {"chf=bg,zz,FFFFFF|a,s,00000080", "chf=a,s,00000080", 1},
        {"chf=bg|a,lg,0,FFFFFF,0,000000,1", "", 2},
        {"chco=GGHHII", "", 1},
        {"chco=GGHHII,GGHHII", "", 2},
        {"chts=zz,abc", "", 2},
        {"chts=zz,20,r", "chts=,20,r", 1},
        {"chts=FF0000,20,middle", "chts=FF0000,20", 1},
        {"chdls=00FF00,0", "chdls=00FF00", 1},
        {"chdlp=q", "", 1},
        {"chdlp=qs|r", "chdlp=s|r", 1},
        {"chdlp=b|2,x", "chdlp=b", 1},
        {"chma=a,b,c,d", "", 4},
        {"chma=1,x,3,4|80,20", "chma=1,,3,4", 1},
        {"chma=1,2,3,4,5", "chma=1,2,3,4", 1},
        {"chp=abc", "", 1},
        {"chp=1e3", "", 1},
        {"chds=5,5", "", 1},
        {"chds=0,10,20", "chds=0,10", 1},
        {"chof=bmp", "", 1},
    };
    const std::string base = "chs=300x200&chd=t:1,2,3&chtt=Title&chdl=a|b|c&";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto parsed = ParseChartQuery(base + c.query);
        const auto meant = ParseChartQuery(base + c.sameAs);
        EXPECT_EQ(ProblemLines(parsed), std::vector<std::string>{});
        EXPECT_EQ(parsed.warnings.size(), c.warnings);
        EXPECT_EQ(CanonicalText(parsed.chart), CanonicalText(meant.chart));
        EXPECT_TRUE(parsed.chart == meant.chart);
        EXPECT_EQ(parsed.format, OutputFormat::Png);
    }

    // One colour of a list: its slices keep the colours they have without chco, the others theirs.
    const auto cycle = ParseChartQuery("chs=300x200&chd=t:1,1,1,1&chco=FF0000|GGHHII&chdl=a|b|c|d").chart;
    const auto plain = ParseChartQuery("chs=300x200&chd=t:1,1,1,1").chart;
    using C = std::vector<Colour>;
    C slices;
    for (const auto& entry : cycle.series[0]) slices.push_back(entry.colour);
    EXPECT_EQ(slices, (C{{0xFF, 0, 0}, plain.series[0][1].colour, {0xFF, 0, 0}, plain.series[0][3].colour}));
    EXPECT_EQ(cycle.legendColours, slices);
    // In a spread of one series, the unreadable colour stands for the colour of its place.
    const auto spread = ParseChartQuery("chs=300x200&chd=t:1,1,1&chco=000000,zz,FFFFFF").chart.series[0];
    EXPECT_EQ(spread[1].colour, SliceColour(1));
    // One unreadable chds pair leaves its ring unscaled; the other ring is still scaled.
    const auto rings = ParseChartQuery("chs=300x200&cht=pc&chd=t:50,100|50,100&chds=0,100,9,x");
    EXPECT_EQ(rings.warnings.size(), 1u);
    EXPECT_EQ(Values(rings, 0), (std::vector<std::optional<double>>{0.5, 1}));
    EXPECT_EQ(Values(rings, 1), (std::vector<std::optional<double>>{50, 100}));
}

// A ".png" (".gif", ".jpg", ".jpeg") glued onto a link for a forum's image tag: a value that is
// not a text is read without it where it alone keeps the value from being read.
TEST(LinkForm, AnImageEndingOnAValueThatIsNotATextIsPassedOver) {
    const struct {
        const char* query;
        const char* sameAs;
    } tails[] = {
        {"chs=300x150.png&chd=t:60,40", "chs=300x150&chd=t:60,40"},
        {"chs=300x150&chd=t:60,40.png", "chs=300x150&chd=t:60,40"},
        {"chs=300x150&chd=a:2.5,5,8.3.jpeg", "chs=300x150&chd=a:2.5,5,8.3"},
        {"chs=300x150&chd=s:Uf9a.png", "chs=300x150&chd=s:Uf9a"},
        {"chs=300x150&chd=e:AAAB.jpeg", "chs=300x150&chd=e:AAAB"},
        {"chs=300x150&chd=t:60,40&cht=p.png", "chs=300x150&chd=t:60,40&cht=p"},
        {"chs=300x150&chd=t:60,40&chds=0,100.gif", "chs=300x150&chd=t:60,40&chds=0,100"},
        {"chs=300x150&chd=t:60,40&chf=bg,s,FFFFFF.png", "chs=300x150&chd=t:60,40&chf=bg,s,FFFFFF"},
        {"chs=300x150&chd=t:60,40&chf=bg,lg,90,FFFFFF,0,000000,1.JPG", "chs=300x150&chd=t:60,40&chf=bg,lg,90,FFFFFF,0,000000,1"},
        {"chs=300x150&chd=t:60,40&chco=FF0000|0000FF.png", "chs=300x150&chd=t:60,40&chco=FF0000|0000FF"},
        {"chs=300x150&chd=t:60,40&chts=FF0000,14.png", "chs=300x150&chd=t:60,40&chts=FF0000,14"},
        {"chs=300x150&chd=t:60,40&chts=FF0000,14,r.png", "chs=300x150&chd=t:60,40&chts=FF0000,14,r"},
        {"chs=300x150&chd=t:60,40&chdls=0000FF.gif", "chs=300x150&chd=t:60,40&chdls=0000FF"},
        {"chs=300x150&chd=t:60,40&chdl=a|b&chdlp=b.png", "chs=300x150&chd=t:60,40&chdl=a|b&chdlp=b"},
        {"chs=300x150&chd=t:60,40&chma=0,0,10,10.png", "chs=300x150&chd=t:60,40&chma=0,0,10,10"},
        {"chs=300x150&chd=t:60,40&chp=1.57.png", "chs=300x150&chd=t:60,40&chp=1.57"},
        {"chs=300x150&chd=t:60,40&chof=.png", "chs=300x150&chd=t:60,40"},
        {"chs=300x150&chd=t:60,40&chof=png.png", "chs=300x150&chd=t:60,40"},
        {"chs=300x150&chd=t:60,40&.png", "chs=300x150&chd=t:60,40"},
        {"chs=300x150&chd=t:60,40&x=.png", "chs=300x150&chd=t:60,40"},
    };
    for (const auto& c : tails) {
        SCOPED_TRACE(c.query);
        const auto parsed = ParseChartQuery(c.query);
        EXPECT_EQ(ValidationLines(parsed), std::vector<std::string>{});
        EXPECT_TRUE(parsed.chart == ParseChartQuery(c.sameAs).chart);
    }
    // Texts keep every character; an ending does not save a value that is unreadable without it,
    // and the warning quotes the value as written.
    const auto texts = ParseChartQuery("chs=300x150&chd=t:60,40&chl=a.png|chart.png&chtt=x.gif&chdl=y.jpg");
    EXPECT_EQ(texts.chart.labels, (std::vector<std::string>{"a.png", "chart.png"}));
    EXPECT_EQ(texts.chart.titleLines, std::vector<std::string>{"x.gif"});
    EXPECT_EQ(texts.chart.legend, std::vector<std::string>{"y.jpg"});
    EXPECT_EQ(ValidationLines(ParseChartQuery("chs=300x150&chco=GGHHII.png")),
              std::vector<std::string>{"chco: \"GGHHII.png\" is not a colour RRGGBB"});
    EXPECT_EQ(ValidationLines(ParseChartQuery("chs=300x150.png.png")),
              std::vector<std::string>{"chs: the chart size must be WIDTHxHEIGHT, for example 600x200, not \"300x150.png.png\""});
    EXPECT_EQ(ParseChartQuery("chs=300x150&chof=svg.png").format, OutputFormat::Svg);
    EXPECT_EQ(ParseChartQuery("chs=300x150&chof=validate.png").format, OutputFormat::Validate);
}

// gif and jpg are answered with the PNG; a: is the plain decimal form, read as t: is.
TEST(LinkForm, OtherFormatsOfTheOldAndTheCommercialService) {
    for (const char* format : {"gif", "jpg", "jpeg", "png", ""}) {
        SCOPED_TRACE(format);
        const auto parsed = ParseChartQuery(std::string("chs=300x150&chd=t:1,2&chof=") + format);
        EXPECT_EQ(ValidationLines(parsed), std::vector<std::string>{});
        EXPECT_EQ(parsed.format, OutputFormat::Png);
    }
    using V = std::vector<std::optional<double>>;
    EXPECT_EQ(Values(ParseChartQuery("chs=99x99&chd=a:2.5,5,8.3")), (V{2.5, 5, 8.3}));
    const auto rings = ParseChartQuery("chs=99x99&cht=pc&chd=a:1,_,3|40,60&chds=0,10");
    EXPECT_EQ(ValidationLines(rings), std::vector<std::string>{});
    EXPECT_EQ(Values(rings, 0), (V{0.1, std::nullopt, 0.3}));
    EXPECT_EQ(Values(rings, 1), (V{1, 1}));
    EXPECT_EQ(ParseChartQuery("chs=99x99&chd=a:").chart.series.size(), 0u);
}

// What writers of real links meant: a size whose "x" a blog's typography made "×", values
// marked as percentages, and the format with the dot the commercial service documents.
TEST(LinkForm, RealLinksReadAsTheirWritersMeantThem) {
    for (const char* size : {"200%C3%97120", "200\xC3\x97" "120", "200%D7120", "200X120"}) {
        SCOPED_TRACE(size);
        const auto parsed = ParseChartQuery(std::string("chd=t:1,2&chs=") + size);
        EXPECT_EQ(ValidationLines(parsed), std::vector<std::string>{});
        EXPECT_EQ(parsed.chart.width, 200);
        EXPECT_EQ(parsed.chart.height, 120);
    }
    EXPECT_EQ(ValidationLines(ParseChartQuery("chs=200%C3%97%C3%97120")),
              std::vector<std::string>{"chs: the chart size must be WIDTHxHEIGHT, for example 600x200, not \"200????120\""});
    EXPECT_EQ(ProblemLines(ParseChartQuery("chs=200%C3%97100", LinkLimits{1000})),
              std::vector<std::string>{"chs: the chart may have at most 1000 pixels, and 200x100 has 20000"});
    using V = std::vector<std::optional<double>>;
    EXPECT_EQ(Values(ParseChartQuery("chs=99x99&chd=t:20%,30%25,_,50%")), (V{20, 30, std::nullopt, 50}));
    EXPECT_EQ(ProblemLines(ParseChartQuery("chs=99x99&chd=t:%")), std::vector<std::string>{"chd: \"%\" is not a number"});
    EXPECT_EQ(ProblemLines(ParseChartQuery("chs=99x99&chd=t:5%%")), std::vector<std::string>{"chd: \"5%%\" is not a number"});
    EXPECT_EQ(ParseChartQuery("chs=99x99&chof=.svg").format, OutputFormat::Svg);
    EXPECT_EQ(ParseChartQuery("chs=99x99&chof=.gif").format, OutputFormat::Png);
}

TEST(LinkForm, EveryDescriptionThatParsesLaysOut) {
    const char* queries[] = {
        "chs=16x16&cht=pc&chd=t:1,2|3|4,5,6&chl=a|b|c&chdl=x|y&chdlp=t",
        "chs=4000x16&chd=t:1,2,3&chl=left|right|more&chtt=a|b|c|d&chma=4000,4000,4000,4000",
        "chs=300x300&chd=s:ABCDEFGHIJKLMNOPQRSTUVWXYZ&chdl=1|2|3|4|5|6|7|8|9|10&chdlp=bv&chts=FF0000,500",
        "chs=200x100&chd=t:1,1&chdl=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa&chdlp=l&chp=-7",
    };
    for (const char* query : queries) {
        SCOPED_TRACE(query);
        const auto parsed = ParseChartQuery(query);
        ASSERT_TRUE(parsed.problems.empty());
        const auto scene = LayOutChart(parsed.chart);
        for (const auto& item : scene.items)
            if (const auto* text = std::get_if<Text>(&item)) {
                EXPECT_GE(text->left, -1e-6);
                EXPECT_LE(text->right, scene.width + 1e-6);
                EXPECT_GE(text->top, -1e-6);
                EXPECT_LE(text->bottom, scene.height + 1e-6);
            }
    }
}

}  // namespace
}  // namespace pollvane::chart
