#include "chart/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "chart/scene_ink.h"

namespace pollvane::chart {
namespace {

std::vector<const Text*> TextsOf(const Scene& scene) {
    std::vector<const Text*> texts;
    for (const auto& item : scene.items)
        if (const auto* text = std::get_if<Text>(&item)) texts.push_back(text);
    return texts;
}

std::vector<const Shape*> ShapesOf(const Scene& scene) {
    std::vector<const Shape*> shapes;
    for (const auto& item : scene.items)
        if (const auto* shape = std::get_if<Shape>(&item)) shapes.push_back(shape);
    return shapes;
}

std::size_t LineCount(const Scene& scene) {
    std::size_t count = 0;
    for (const auto& item : scene.items) count += std::holds_alternative<Line>(item);
    return count;
}

bool Overlap(const Text& a, const Text& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The colours of the tops of the slices (shapes without a gradient), in paint order.
std::vector<Colour> TopColours(const Scene& scene) {
    std::vector<Colour> colours;
    for (const auto* shape : ShapesOf(scene))
        if (!shape->fill.gradient) colours.push_back(shape->fill.colour);
    return colours;
}

SurveyRecord Sized(std::int32_t x, std::int32_t y) {
    SurveyRecord survey;
    survey.sizeX = x;
    survey.sizeY = y;
    return survey;
}

TEST(ChartLayout, DefaultSurveyHasTitleFiveSlicesAndFiveLabels) {
    const auto scene = LayOutChart(SurveyRecord{});
    EXPECT_EQ(scene.width, 600);
    EXPECT_EQ(scene.height, 200);
    const auto texts = TextsOf(scene);
    std::vector<std::string> strings;
    for (const auto* text : texts) strings.push_back(text->text);
    EXPECT_EQ(strings, (std::vector<std::string>{
        "Option 5 was selected (15%)", "Option 4 was selected (40%)", "Option 1 was selected (5%)",
        "Option 2 was selected (15%)", "Option 3 was selected (25%)", "This is a question?"}));
    EXPECT_TRUE(texts.back()->bold);
    EXPECT_EQ(texts.back()->anchor, Anchor::Middle);
    EXPECT_DOUBLE_EQ(texts.back()->x, 300);
    EXPECT_EQ(TopColours(scene), std::vector<Colour>(std::begin(kSliceColours), std::end(kSliceColours)));
    EXPECT_EQ(LineCount(scene), 5u);
}

// Every text inside the canvas and clear of every other: for ordinary, cramped and hostile surveys.
TEST(ChartLayout, TextsStayInsideTheCanvasAndApart) {
    SurveyRecord longTexts;
    longTexts.question = std::string(5000, 'W');
    for (auto& answer : longTexts.answers) answer = std::string(3000, 'm') + " end";
    SurveyRecord manySmall;
    manySmall.percents = {1, 1, 1, 1, 96};
    SurveyRecord spaces;
    spaces.question = "   ";
    spaces.answers = {" ", "  ", "\x85\x85", "\t", "\xFF"};
    const struct {
        const char* name;
        SurveyRecord survey;
        std::int32_t x, y;
    } cases[] = {
        {"default", {}, 600, 200},   {"tiny", {}, 16, 16},        {"tall", {}, 16, 4000},
        {"wide", {}, 4000, 16},      {"small", {}, 100, 50},      {"large", {}, 4000, 4000},
        {"long", longTexts, 600, 200}, {"long square", longTexts, 300, 300},
        {"five thin slices", manySmall, 300, 60}, {"blank texts", spaces, 200, 100},
    };
    for (auto c : cases) {
        c.survey.sizeX = c.x;
        c.survey.sizeY = c.y;
        const auto scene = LayOutChart(c.survey);
        const auto texts = TextsOf(scene);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const auto& t = *texts[i];
            EXPECT_TRUE(t.left >= 0 && t.top >= 0 && t.right <= c.x && t.bottom <= c.y)
                << c.name << ": \"" << t.text.substr(0, 40) << "\" at " << t.left << "," << t.top << " - "
                << t.right << "," << t.bottom;
            EXPECT_NEAR(t.right - t.left, TextWidth(t.text, t.size, t.bold), 1e-6) << c.name;
            for (std::size_t j = i + 1; j < texts.size(); ++j)
                EXPECT_FALSE(Overlap(t, *texts[j])) << c.name << ": \"" << t.text << "\" and \"" << texts[j]->text << '"';
        }
    }
}

// The box that a shape's or a line's ink covers.
struct Bounds {
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
};

Bounds BoundsOf(const Item& item) {
    const auto ink = testing::InkOf(item);
    Bounds bounds;
    for (const auto& p : ink.points) {
        bounds.left = std::min(bounds.left, p.x - ink.reach), bounds.right = std::max(bounds.right, p.x + ink.reach);
        bounds.top = std::min(bounds.top, p.y - ink.reach), bounds.bottom = std::max(bounds.bottom, p.y + ink.reach);
    }
    return bounds;
}

// No shape's or line's ink leaves the canvas: at flat sizes the leader lines' elbows used to
// stand above or below it.
TEST(ChartLayout, ShapesAndLeaderLinesStayInsideTheCanvas) {
    SurveyRecord frontHeavy;
    frontHeavy.percents = {40, 5, 5, 40, 10};
    SurveyRecord twoHalves;
    twoHalves.answers = {"A", "B", "", "", ""};
    twoHalves.percents = {50, 50, 0, 0, 0};
    const SurveyRecord surveys[] = {SurveyRecord{}, frontHeavy, twoHalves};
    const std::pair<std::int32_t, std::int32_t> sizes[] = {
        {112, 21}, {3989, 43}, {4000, 16}, {600, 16}, {300, 24}, {1000, 30}, {2000, 60}, {600, 200},
        {16, 16}, {16, 4000}, {4000, 4000}, {250, 100}, {160, 17}};
    for (const auto& [width, height] : sizes) {
        for (std::size_t s = 0; s < std::size(surveys); ++s) {
            SurveyRecord survey = surveys[s];
            survey.sizeX = width;
            survey.sizeY = height;
            const auto scene = LayOutChart(survey);
            for (const auto& item : scene.items) {
                if (std::holds_alternative<Text>(item)) continue;
                const Bounds ink = BoundsOf(item);
                EXPECT_TRUE(ink.left >= 0 && ink.top >= 0 && ink.right <= width && ink.bottom <= height)
                    << "survey " << s << " at " << width << "x" << height << ": "
                    << (std::holds_alternative<Line>(item) ? "a line" : "a shape") << " at " << ink.left << ","
                    << ink.top << " - " << ink.right << "," << ink.bottom;
            }
        }
    }
}

TEST(ChartLayout, TextsThatDoNotFitAreShortenedThenLeftOut) {
    SurveyRecord survey = Sized(300, 200);
    survey.answers[0] = "A rather long answer that cannot possibly fit beside a pie";
    const auto scene = LayOutChart(survey);
    const auto texts = TextsOf(scene);
    const auto label = std::find_if(texts.begin(), texts.end(), [](const Text* t) { return t->text[0] == 'A'; });
    ASSERT_NE(label, texts.end());
    // The answer gives way, the percentage stays.
    EXPECT_NE((*label)->text.find("\x85 (5%)"), std::string::npos) << (*label)->text;

    // Room that one column does not need goes to the other: the small slices' labels all stand
    // on the right, and the pie moves left for them rather than shortening them.
    SurveyRecord lopsided = Sized(600, 200);
    lopsided.answers = {"Apples", "Bananas and tropical fruit", "", "Cherries", "Dates"};
    lopsided.percents = {1, 2, 0, 3, 94};
    const auto lopsidedScene = LayOutChart(lopsided);
    const auto lopsidedTexts = TextsOf(lopsidedScene);
    EXPECT_TRUE(std::any_of(lopsidedTexts.begin(), lopsidedTexts.end(),
                            [](const Text* t) { return t->text == "Bananas and tropical fruit (2%)"; }));

    // A 100 x 50 picture keeps its pie and title but has no room for labels.
    const auto small = LayOutChart(Sized(100, 50));
    EXPECT_EQ(TextsOf(small).size(), 1u);
    EXPECT_EQ(LineCount(small), 0u);
    EXPECT_EQ(TopColours(small).size(), 5u);
    // At 16 x 16 the title goes as well; the pie stays.
    const auto tiny = LayOutChart(Sized(16, 16));
    EXPECT_TRUE(TextsOf(tiny).empty());
    EXPECT_EQ(TopColours(tiny).size(), 5u);
}

TEST(ChartLayout, SlicesFollowTheSharesOfPositivePercentagesOfSlotsInUse) {
    SurveyRecord survey;
    survey.answers = {"", "Red", "Gone", "Blue", "Zero"};
    survey.percents = {50, 30, -5, 90, 0};  // slot 1 not in use, slot 3 negative, slot 5 zero
    const auto scene = LayOutChart(survey);
    EXPECT_EQ(TopColours(scene), (std::vector<Colour>{kSliceColours[1], kSliceColours[3]}));
    const auto texts = TextsOf(scene);
    EXPECT_EQ(texts.size(), 3u);  // two labels and the title

    // 30 : 90 is a quarter and three quarters of the turn.
    std::vector<double> sweeps;
    for (const auto* shape : ShapesOf(scene))
        if (!shape->fill.gradient) sweeps.push_back(shape->path.back().endAngle - shape->path.back().startAngle);
    ASSERT_EQ(sweeps.size(), 2u);
    EXPECT_NEAR(sweeps[0], 3.14159265358979 / 2, 1e-9);
    EXPECT_NEAR(sweeps[1], 3 * 3.14159265358979 / 2, 1e-9);

    // Percentages need not add up to 100, and huge ones do not overflow the sum.
    survey.answers = {"a", "b", "c", "d", "e"};
    survey.percents = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    EXPECT_EQ(TopColours(LayOutChart(survey)).size(), 5u);
}

TEST(ChartLayout, ColoursGoByPositionInTheLinksLists) {
    // Slots 1, 2 and 4 are the link's three entries: slot 4 takes the third colour, as the link
    // asks. A leading empty slot 1 is an entry of its own and keeps the first colour for itself.
    SurveyRecord gap;
    gap.answers = {"One", "Two", "", "Four", ""};
    EXPECT_EQ(TopColours(LayOutChart(gap)), (std::vector<Colour>{kSliceColours[0], kSliceColours[1], kSliceColours[2]}));
    SurveyRecord leading;
    leading.answers = {"", "", "Three", "", "Five"};
    EXPECT_EQ(TopColours(LayOutChart(leading)), (std::vector<Colour>{kSliceColours[1], kSliceColours[2]}));
}

TEST(ChartLayout, GradientsAndStripesAreBandsOfSolidColour) {
    ChartDescription chart;
    chart.width = 400;
    chart.height = 100;
    // Left to right from black to white: dark bands first, light ones last, each covering the
    // next one's edge.
    chart.background = {AreaFill::Kind::Gradient, 0, {{{0, 0, 0}, 255, 0}, {{255, 255, 255}, 255, 1}}};
    const auto gradientScene = LayOutChart(chart);
    const auto gradient = ShapesOf(gradientScene);
    ASSERT_GE(gradient.size(), 100u);
    EXPECT_LT(gradient.front()->fill.colour.r, 4);
    EXPECT_GT(gradient[199]->fill.colour.r, 251);
    // Horizontal stripes, a tenth of the width each, alternating from the bottom up.
    chart.background = {AreaFill::Kind::Stripes, 90, {{{255, 0, 0}, 255, 0.1}, {{0, 0, 255}, 255, 0.1}}};
    const auto stripesScene = LayOutChart(chart);
    const auto stripes = ShapesOf(stripesScene);
    ASSERT_GE(stripes.size(), 3u);
    EXPECT_EQ(stripes[0]->fill.colour, (Colour{255, 0, 0}));
    EXPECT_EQ(stripes[1]->fill.colour, (Colour{0, 0, 255}));
    // Each stripe is a tenth of the width (40 px) high, the first at the bottom.
    double top = 1e9, bottom = -1e9;
    for (const auto& step : stripes[0]->path) top = std::min(top, step.to.y), bottom = std::max(bottom, step.to.y);
    EXPECT_NEAR(top, 60, 1e-9);
    EXPECT_NEAR(bottom, 100, 1e-9);
}

TEST(ChartLayout, NoSliceGivesAGreyDiscAndNoLabels) {
    SurveyRecord survey;
    survey.answers = {"", "", "", "", ""};
    const auto scene = LayOutChart(survey);
    EXPECT_EQ(TopColours(scene), (std::vector<Colour>{{0xCC, 0xCC, 0xCC}}));
    EXPECT_EQ(LineCount(scene), 0u);
    EXPECT_EQ(TextsOf(scene).size(), 1u);  // the title
}

TEST(ChartLayout, SizesOutOfRangeAreRefused) {
    const std::pair<std::int32_t, std::int32_t> refused[] = {
        {15, 200}, {600, 15}, {4001, 200}, {600, 4001}, {0, 0}, {-1, 200}, {INT32_MIN, INT32_MAX}};
    for (const auto& [x, y] : refused) {
        EXPECT_FALSE(IsPictureSizeAllowed(x, y));
        try {
            LayOutChart(Sized(x, y));
            ADD_FAILURE() << x << " x " << y << " was laid out";
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(e.what(), kPictureSizeMessage);
        }
    }
    EXPECT_TRUE(IsPictureSizeAllowed(16, 4000));
}

TEST(ChartLayout, TextWidthsAreArialsAdvanceWidths) {
    // Arial's advance widths at 2048 units per em: "A" 1366, "i" 455, space 569, bold "W" 1933.
    EXPECT_DOUBLE_EQ(TextWidth("A", 2048, false), 1366);
    EXPECT_DOUBLE_EQ(TextWidth("i i", 2048, false), 455 + 569 + 455);
    EXPECT_DOUBLE_EQ(TextWidth("W", 2048, true), 1933);
    EXPECT_DOUBLE_EQ(TextWidth("", 12, false), 0);
}

}  // namespace
}  // namespace pollvane::chart
