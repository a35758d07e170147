#include "chart/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "chart/link_form.h"
#include "chart/scene_ink.h"
#include "chart/text/text_shaper.h"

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

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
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
            EXPECT_NEAR(t.right - t.left, t.shaped->width, 1e-6) << c.name;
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
    EXPECT_NE((*label)->text.find("\xE2\x80\xA6 (5%)"), std::string::npos) << (*label)->text;

    // Room that one column does not need goes to the other: the small slices' labels all stand
    // on the right, and the pie moves left for them rather than shortening them.
    SurveyRecord lopsided = Sized(600, 200);
    lopsided.answers = {"Apples", "Bananas and tropical fruit", "", "Cherries", "Dates"};
    lopsided.percents = {1, 2, 0, 3, 94};
    const auto lopsidedScene = LayOutChart(lopsided);
    const auto lopsidedTexts = TextsOf(lopsidedScene);
    EXPECT_TRUE(std::any_of(lopsidedTexts.begin(), lopsidedTexts.end(),
                            [](const Text* t) { return t->text == "Bananas and tropical fruit (2%)"; }));

    // A 100 x 50 picture keeps its pie and title, and as much of each label as its column holds:
    // the answer's start with an ellipsis, never a percentage cut in two.
    const auto small = LayOutChart(Sized(100, 50));
    const auto smallTexts = TextsOf(small);
    EXPECT_EQ(TopColours(small).size(), 5u);
    EXPECT_EQ(LineCount(small), smallTexts.size() - 1);
    EXPECT_GE(smallTexts.size(), 3u);
    for (std::size_t i = 0; i + 1 < smallTexts.size(); ++i) {
        const auto& text = smallTexts[i]->text;
        EXPECT_TRUE(EndsWith(text, "\xE2\x80\xA6") || text.back() == ')') << text;
        EXPECT_EQ(text.find(" (") == std::string::npos, text.find("%)") == std::string::npos) << text;
    }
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

Scene LinkScene(const std::string& query) {
    const auto parsed = ParseChartQuery(query);
    EXPECT_TRUE(parsed.problems.empty()) << query;
    return LayOutChart(parsed.chart);
}

std::vector<std::string> StringsOf(const Scene& scene) {
    std::vector<std::string> strings;
    for (const auto* text : TextsOf(scene)) strings.push_back(text->text);
    return strings;
}

// Links whose every label, legend entry and title line has room to show whole: short texts,
// numbers, legends beside, above and below, and a text picture without data.
TEST(ChartLayout, EveryTextOfALinkShowsWhereItFits) {
    const struct {
        const char* query;
        std::multiset<std::string> texts;
    } cases[] = {
        {"chs=600x300&chd=t:60,40&chl=Yes|No", {"Yes", "No"}},
        {"chd=t:60,40&chl=Yes|No&chs=600x200&cht=p3&chtt=Q", {"Yes", "No", "Q"}},
        {"cht=p3&chs=250x100&chd=t:60,40&chl=Hello|World", {"Hello", "World"}},
        {"chs=500x300&chd=t:60,40&chl=Alpha|Beta", {"Alpha", "Beta"}},
        {"chs=1000x1000&chd=t:2,1&chl=Ja|Nein", {"Ja", "Nein"}},
        {"chs=700x200&chd=t:10,20,30,40,50&chl=Ten|Twenty|Thirty|Forty|Fifty", {"Ten", "Twenty", "Thirty", "Forty", "Fifty"}},
        {"chs=300x150&chd=t:1,2,4,6&chl=1|2|4|6", {"1", "2", "4", "6"}},
        {"chs=300x150&chd=t:1,2&chdl=A|B", {"A", "B"}},
        {"chs=400x200&chd=t:1,1,1,1,1,1,1,1,1,1,1,1&chdl=a|b|c|d|e|f|g|h|i|j|k|l&chdlp=b",
         {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}},
        {"chs=300x200&chd=t:1,1,1&chdl=Internet+Explorer|FF|Chrome|Safari|Opera+Mini&chdlp=b",
         {"Internet Explorer", "FF", "Chrome", "Safari", "Opera Mini"}},
        {"chs=200x300&chd=t:1,1&chdl=a|b|c|d|e|f|g|h|i|j|k|l|m|n|o|p|q|r|s|t|u|v|w|x|y|z&chdlp=l",
         {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v",
          "w", "x", "y", "z"}},
        {"chs=300x50&cht=p3&chtt=Hello%20there&chts=FFFFFF,24&chf=bg,s,000000", {"Hello there"}},
        {"chs=200x100&chtt=Title&chdl=One|Two", {"Title", "One", "Two"}},
        {"cht=p3&chs=1000x50&chd=t:2,250,30,100&chl=Alpha|Of|Maybe|None&chtt=Gallup+poll",
         {"Alpha", "Of", "Maybe", "None", "Gallup poll"}},
    };
    for (const auto& c : cases) {
        const auto strings = StringsOf(LinkScene(c.query));
        EXPECT_EQ(std::multiset<std::string>(strings.begin(), strings.end()), c.texts) << c.query;
    }
    // The widest entry gets the room it was measured for, at every place of the legend.
    for (const char* position : {"r", "l", "t", "b", "tv", "bv"}) {
        const auto strings = StringsOf(LinkScene(std::string("chs=510x300&chd=t:30,20,10&chdl=January|February&chdlp=") + position));
        EXPECT_EQ(strings, (std::vector<std::string>{"January", "February"})) << position;
    }
}

// Without chd there is no pie at all; with data and no slice, the empty disc stays.
TEST(ChartLayout, ALinkWithoutDataDrawsNoPie) {
    const auto text = LinkScene("chs=300x50&cht=p3&chtt=Hello%20there&chts=FFFFFF,24&chf=bg,s,000000");
    EXPECT_TRUE(ShapesOf(text).empty());
    EXPECT_EQ(LineCount(text), 0u);
    EXPECT_EQ(TopColours(LinkScene("chs=300x100&chd=t:")), (std::vector<Colour>{{0xCC, 0xCC, 0xCC}}));
}

TEST(ChartLayout, TitleAlignment) {
    const struct {
        const char* alignment;
        Anchor anchor;
        double x;
    } cases[] = {{"l", Anchor::Start, 9}, {"c", Anchor::Middle, 200}, {"r", Anchor::End, 391}};  // 3% margins
    for (const auto& c : cases) {
        const auto scene = LinkScene(std::string("chs=400x300&chtt=Title&chts=333333,16,") + c.alignment);
        const auto texts = TextsOf(scene);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0]->anchor, c.anchor) << c.alignment;
        EXPECT_DOUBLE_EQ(texts[0]->x, c.x) << c.alignment;
    }
}

// The pie's top: the centre and radii of the first arc of a slice's top, the innermost ring of
// concentric rings.
struct PieTop {
    double cx = 0, cy = 0, rx = HUGE_VAL, ry = 0, bottom = 0;  // bottom: the wall's lowest centre
    bool Inside(Point p, double scale = 1) const {
        const double x = (p.x - cx) / (rx * scale), y = (p.y - cy) / (ry * scale);
        return x * x + y * y < 1;
    }
};

PieTop PieTopOf(const Scene& scene) {
    PieTop pie;
    for (const auto* shape : ShapesOf(scene))
        for (const auto& step : shape->path) {
            if (step.kind != PathStep::Kind::Arc) continue;
            pie.bottom = std::max(pie.bottom, step.cy);
            if (shape->fill.gradient || step.rx >= pie.rx) continue;
            pie.cx = step.cx, pie.cy = step.cy, pie.rx = step.rx, pie.ry = step.ry;
        }
    return pie;
}

std::vector<const Line*> LinesOf(const Scene& scene) {
    std::vector<const Line*> lines;
    for (const auto& item : scene.items)
        if (const auto* line = std::get_if<Line>(&item)) lines.push_back(line);
    return lines;
}

// Labels belong to the first series: of concentric rings, the innermost, where their leaders
// start.
TEST(ChartLayout, ConcentricLeadersStartInTheInnermostRing) {
    const auto scene = LinkScene("cht=pc&chs=500x300&chd=t:10,20,30|30,20,10|5,5&chl=Inner+one|Inner+two|Inner+three");
    const auto pie = PieTopOf(scene);
    const auto lines = LinesOf(scene);
    ASSERT_EQ(lines.size(), 3u);
    for (const auto* line : lines) EXPECT_TRUE(pie.Inside(line->points.front())) << line->points.front().x;
}

// Random pictures of links with many and tiny slices, long and short labels, legends and
// margins: texts stay inside the margins and clear of each other, the swatches and the pie; each
// leader starts inside its own slice, never crosses another, never runs back over the pie once
// it has left it, and ends beside its text.
TEST(ChartLayout, RandomLinksKeepTextsApartAndLeadersUncrossed) {
    std::mt19937 random(24);
    const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const char* words[] = {"a", "Yes", "No", "42", "Maybe", "Somewhat agree", "Strongly disagree with it", "x y", "Opinion (35%)"};
    const char* kinds[] = {"p3", "p", "pc"};
    const char* positions[] = {"r", "l", "t", "b", "tv", "bv"};
    for (int round = 0; round < 300; ++round) {
        const int width = pick(16, 1200), height = pick(16, 700);
        const int count = pick(1, 24);
        std::string data, labels;
        std::vector<double> values;
        for (int k = 0; k < count; ++k) {
            values.push_back(pick(0, 3) == 0 ? pick(1, 9) / 10.0 : pick(1, 100));
            data += (k ? "," : "") + std::to_string(values.back());
            labels += std::string(k ? "|" : "") + words[pick(0, std::size(words) - 1)];
        }
        const std::string kind = kinds[pick(0, 2)];
        std::string query = "chs=" + std::to_string(width) + "x" + std::to_string(height) + "&cht=" + kind + "&chd=t:" + data;
        if (kind == "pc") query += "|1,2,3";
        if (pick(0, 3) > 0) query += "&chl=" + labels;
        if (pick(0, 2) == 0) query += "&chtt=A+title|" + std::string(words[pick(0, std::size(words) - 1)]);
        if (pick(0, 2) == 0) query += "&chdl=" + labels + "&chdlp=" + positions[pick(0, 5)];
        int left = 0, right = 0, top = 0, bottom = 0;
        if (pick(0, 3) == 0) {
            left = pick(0, 40), right = pick(0, 40), top = pick(0, 40), bottom = pick(0, 40);
            query += "&chma=" + std::to_string(left) + "," + std::to_string(right) + "," + std::to_string(top) + "," +
                     std::to_string(bottom);
        }
        SCOPED_TRACE(query);
        const auto scene = LinkScene(query);
        const auto texts = TextsOf(scene);
        const auto shapes = ShapesOf(scene);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const auto& t = *texts[i];
            ASSERT_TRUE(t.left >= left - 1e-6 && t.top >= top - 1e-6 && t.right <= width - right + 1e-6 &&
                        t.bottom <= height - bottom + 1e-6)
                << '"' << t.text << "\" at " << t.left << "," << t.top << " - " << t.right << "," << t.bottom;
            for (std::size_t j = i + 1; j < texts.size(); ++j)
                ASSERT_FALSE(Overlap(t, *texts[j])) << '"' << t.text << "\" and \"" << texts[j]->text << '"';
            for (const auto* shape : shapes) {
                const auto ink = BoundsOf(*shape);
                ASSERT_FALSE(t.left < ink.right && ink.left < t.right && t.top < ink.bottom && ink.top < t.bottom)
                    << '"' << t.text << "\" over a shape at " << ink.left << "," << ink.top << " - " << ink.right << ","
                    << ink.bottom;
            }
        }
        for (const auto& item : scene.items) {
            if (std::holds_alternative<Text>(item)) continue;
            const auto ink = BoundsOf(item);
            ASSERT_TRUE(ink.left >= -1e-6 && ink.top >= -1e-6 && ink.right <= width + 1e-6 && ink.bottom <= height + 1e-6)
                << "ink at " << ink.left << "," << ink.top << " - " << ink.right << "," << ink.bottom;
        }
        ASSERT_FALSE(testing::LinesCross(scene));
        const auto pie = PieTopOf(scene);
        const double depth = pie.bottom - pie.cy;
        const auto overPie = [&pie, depth](Point p) {
            const bool wall = std::abs(p.x - pie.cx) < pie.rx * (1 - 1e-9) && p.y > pie.cy && p.y < pie.cy + depth;
            return pie.Inside(p, 1 - 1e-9) || wall || PieTop{pie.cx, pie.cy + depth, pie.rx, pie.ry}.Inside(p, 1 - 1e-9);
        };
        for (std::size_t i = 0; i < scene.items.size(); ++i) {
            const auto* line = std::get_if<Line>(&scene.items[i]);
            if (!line) continue;
            ASSERT_TRUE(pie.Inside(line->points.front())) << "a leader starts outside the pie";
            // Inside its own slice: the first series' slice whose label follows the leader.
            const double along = std::atan2((line->points.front().y - pie.cy) / pie.ry, (line->points.front().x - pie.cx) / pie.rx);
            double total = 0;
            for (const double v : values) total += v;
            bool inSlice = false;
            double before = 0;
            for (const double v : values) {
                double start = -1.5707963267948966 + 2 * 3.14159265358979323846 * before / total;
                double end = start + 2 * 3.14159265358979323846 * v / total;
                before += v;
                for (const double turn : {-2 * 3.14159265358979323846, 0.0, 2 * 3.14159265358979323846})
                    inSlice |= along >= start + turn - 1e-9 && along <= end + turn + 1e-9;
            }
            ASSERT_TRUE(inSlice);
            for (std::size_t p = 2; p < line->points.size(); ++p)
                for (double t = 0; t <= 1; t += 0.125) {
                    const Point a = line->points[p - 1], b = line->points[p];
                    ASSERT_FALSE(overPie({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t})) << "a leader runs back over the pie at " << a.x + (b.x - a.x) * t << "," << a.y + (b.y - a.y) * t
                        << " (pie " << pie.cx << "," << pie.cy << " " << pie.rx << "x" << pie.ry << ", depth " << depth << ")";
                }
            ASSERT_LT(i + 1, scene.items.size());
            const auto* text = std::get_if<Text>(&scene.items[i + 1]);
            ASSERT_NE(text, nullptr);
            const Point end = line->points.back();
            EXPECT_NEAR(end.y, (text->top + text->bottom) / 2, 1e-6);
            EXPECT_LE(std::min(std::abs(end.x - text->left), std::abs(end.x - text->right)), text->size / 4 + 1e-6);
        }
    }
}

// The documentation's Christmas pie: where labels would be shortened the pie gives up room
// first, and no more than they need; only at 40% of its size alone are labels shortened.
TEST(ChartLayout, LabelsGiveWayBeforeThePieDoes) {
    const std::string christmas =
        "cht=p&chs=600x300&chd=s:KUIZFDPJF&chl=Egg+nog|Christmas+Ham|Milk+%28not+including+egg+nog%29|Cookies|"
        "Roasted+Chestnuts|Chocolate|Various+Other+Beverages|Various+Other+Foods|Snacks"
        "&chtt=Food+and+Drink+Consumed+Christmas+2007";
    const auto scene = LinkScene(christmas);
    const auto strings = StringsOf(scene);
    EXPECT_EQ(std::multiset<std::string>(strings.begin(), strings.end()),
              (std::multiset<std::string>{"Egg nog", "Christmas Ham", "Milk (not including egg nog)", "Cookies",
                                          "Roasted Chestnuts", "Chocolate", "Various Other Beverages",
                                          "Various Other Foods", "Snacks", "Food and Drink Consumed Christmas 2007"}));
    // The label columns reach the margins (3% of the height, 9 pixels): the pie took no more.
    double left = HUGE_VAL, right = -HUGE_VAL;
    for (const auto* text : TextsOf(scene))
        if (!text->bold) left = std::min(left, text->left), right = std::max(right, text->right);
    EXPECT_NEAR(left, 9, 1e-6);
    EXPECT_NEAR(right, 591, 1e-6);
    const double alone = PieTopOf(LinkScene("cht=p&chs=600x300&chd=s:KUIZFDPJF&chtt=Food+and+Drink+Consumed+Christmas+2007")).rx;
    EXPECT_LT(PieTopOf(scene).rx, alone);
    EXPECT_GT(PieTopOf(scene).rx, 0.4 * alone);

    // Labels that would need a smaller pie still are shortened, beside a pie at 40% of its size.
    for (const char* kind : {"p", "p3"}) {
        const std::string query = std::string("cht=") + kind + "&chs=600x300&chd=t:50,50";
        const std::string label = "A label far too long to stand whole beside any pie at all (50%)";
        const auto crowded = LinkScene(query + "&chl=" + label + "|" + label);
        EXPECT_NEAR(PieTopOf(crowded).rx, 0.4 * PieTopOf(LinkScene(query)).rx, 1e-9) << kind;
        for (const auto& text : StringsOf(crowded))
            EXPECT_TRUE(EndsWith(text, "\xE2\x80\xA6 (50%)")) << kind << ": " << text;
    }
}

// Pollvane's own surveys whose labels fit beside the pie keep the very picture they had before
// labels could shrink the pie further: the same pie, in the same place.
TEST(ChartLayout, SurveysWhoseLabelsFitKeepTheirPie) {
    SurveyRecord fruit;
    fruit.question = "Which fruit do you like best?";
    fruit.answers = {"Apples", "Bananas", "Cherries", "Dates", "Elderberries"};
    fruit.percents = {30, 25, 20, 15, 10};
    SurveyRecord lopsided;
    lopsided.answers = {"Apples", "Bananas and tropical fruit", "", "Cherries", "Dates"};
    lopsided.percents = {1, 2, 0, 3, 94};
    SurveyRecord yesNo;
    yesNo.question = "Should the office close on Fridays?";
    yesNo.answers = {"Yes", "No", "", "", ""};
    yesNo.percents = {62, 38, 0, 0, 0};
    SurveyRecord commute;
    commute.question = "How do you come to work?";
    commute.answers = {"By car, alone", "By car, shared with colleagues", "By bus or tram", "By bicycle", "On foot"};
    commute.percents = {35, 10, 30, 15, 10};
    const struct {
        const char* name;
        SurveyRecord survey;
        std::int32_t x, y;
        double rx, cx;
    } cases[] = {
        {"default", {}, 600, 200, 121.69775390625, 300},
        {"default, wide", {}, 1000, 300, 206.2734375, 500},
        {"fruit", fruit, 300, 150, 80.389404296875, 155.41259765625},
        {"fruit, large", fruit, 800, 600, 209.705078125, 414.43359375},
        {"fruit, square", fruit, 500, 500, 127.315673828125, 259.02099609375},
        {"lopsided", lopsided, 600, 200, 137.70182291666669, 272.17952473958331},
        {"lopsided, tall", lopsided, 400, 300, 84.564453125, 159.140625},
        {"yes or no", yesNo, 300, 150, 104.12109375, 148.365478515625},
        {"yes or no, small", yesNo, 250, 100, 68.013020833333329, 125},
        {"commute, wide", commute, 1000, 300, 206.2734375, 452.078125},
    };
    for (auto c : cases) {
        c.survey.sizeX = c.x;
        c.survey.sizeY = c.y;
        const auto scene = LayOutChart(c.survey);
        for (const auto& text : StringsOf(scene)) EXPECT_EQ(text.find("\xE2\x80\xA6"), std::string::npos) << c.name << ": " << text;
        const auto pie = PieTopOf(scene);
        EXPECT_DOUBLE_EQ(pie.rx, c.rx) << c.name;
        EXPECT_DOUBLE_EQ(pie.cx, c.cx) << c.name;
    }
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

// However chp turns it, a tilted pie's wall runs under the whole front half of its rim, once:
// slices whose angles run past a turn show their wall too.
TEST(ChartLayout, ATiltedPieShowsItsWallWhereverItsAnglesRun) {
    for (const char* turn : {"", "&chp=0", "&chp=3", "&chp=4", "&chp=6.2", "&chp=-5", "&chp=-6.2", "&chp=1000"}) {
        SCOPED_TRACE(turn);
        for (const char* data : {"t:1,2,3", "t:1"}) {
            const auto scene = LayOutChart(ParseChartQuery(std::string("chs=400x200&cht=p3&chd=") + data + turn).chart);
            double front = 0;
            for (const auto& item : scene.items) {
                const auto* shape = std::get_if<Shape>(&item);
                if (!shape || !shape->fill.gradient) continue;
                ASSERT_EQ(shape->path.size(), 3u);
                const auto& top = shape->path[1];
                front += top.endAngle - top.startAngle;
                EXPECT_GE(std::sin((top.startAngle + top.endAngle) / 2), 0) << "a wall stands in front";
            }
            EXPECT_NEAR(front, 3.14159265358979323846, 1e-9);
        }
    }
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
