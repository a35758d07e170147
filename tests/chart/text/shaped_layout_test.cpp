// The layout with text shaped by HarfBuzz over the real fonts: links in every script lay out with
// each text's box exactly as wide as its glyphs, no missing-glyph box, no two texts over each
// other, labels right to left beside their leaders, and shortened texts cut where a reader
// allows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "chart/layout.h"
#include "chart/link_form.h"
#include "chart/drawn_texts.h"
#include "chart/text/harfbuzz_shaper.h"
#include "sample_texts.h"

namespace pollvane::chart::text {
namespace {

const HarfBuzzShaper& Shaper() {
    static const HarfBuzzShaper shaper;
    return shaper;
}

std::string Encoded(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
        if (plain) out += c;
        else out += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
    return out;
}

std::vector<const Text*> TextsOf(const Scene& scene) {
    std::vector<const Text*> texts;
    for (const auto& item : scene.items)
        if (const auto* text = std::get_if<Text>(&item)) texts.push_back(text);
    return texts;
}

bool HasMissingGlyph(const ShapedText& shaped) {
    for (const auto& run : shaped.runs)
        for (const auto& glyph : run.glyphs)
            if (glyph.id == 0) return true;
    return false;
}

// Whether `drawn` shows `text`, a shortened start of it ending where the shaper allows a cut.
bool Shows(const std::string& drawn, const std::string& text) {
    const auto start = testing::ShownStart(drawn, text);
    if (!start) return false;
    const auto cuts = Shaper().CutPoints(text);
    return *start == text.size() || std::find(cuts.begin(), cuts.end(), *start) != cuts.end();
}

void ExpectWellSet(const Scene& scene) {
    const auto texts = TextsOf(scene);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto& t = *texts[i];
        ASSERT_TRUE(t.shaped);
        EXPECT_EQ(t.shaped->text, t.text);
        EXPECT_NEAR(t.right - t.left, t.shaped->width, 1e-6) << t.text;
        EXPECT_FALSE(HasMissingGlyph(*t.shaped)) << t.text;
        EXPECT_TRUE(t.left >= -1e-6 && t.right <= scene.width + 1e-6 && t.top >= -1e-6 && t.bottom <= scene.height + 1e-6)
            << t.text;
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            const auto& u = *texts[j];
            EXPECT_FALSE(t.left < u.right && u.left < t.right && t.top < u.bottom && u.top < t.bottom)
                << '"' << t.text << "\" and \"" << u.text << '"';
        }
    }
}

// Every sample script as title, labels with and without a "(p%)" end and legend entries, in a
// picture with room and in one so narrow that texts must be shortened.
TEST(ShapedLayout, EveryScriptLaysOutReadably) {
    for (const auto& sample : kSampleTexts) {
        SCOPED_TRACE(sample.name);
        const std::string text(sample.text);
        const std::string label = text + " (35%)";
        for (const char* size : {"700x300", "260x120"}) {
            const std::string query = std::string("chs=") + size + "&chd=t:35,15,50&chtt=" + Encoded(text) +
                                      "&chl=" + Encoded(label) + "|x|" + Encoded(text) + "&chdl=" + Encoded(text) + "|b";
            const auto parsed = ParseChartQuery(query);
            ASSERT_TRUE(parsed.problems.empty());
            const auto scene = LayOutChart(parsed.chart, Shaper());
            ExpectWellSet(scene);
            std::vector<std::string> drawn;
            for (const auto* t : TextsOf(scene)) drawn.push_back(t->text);
            std::string all;
            for (const auto& d : drawn) all += " [" + d + "]";
            EXPECT_TRUE(testing::EachShown({text, label, text, text}, drawn, Shows)) << size << ":" << all;
        }
    }
}

// A label right to left stands beside its leader's end like any other, on either side.
TEST(ShapedLayout, RightToLeftLabelsMeetTheirLeaders) {
    const std::string arabic = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";  // "مرحبا"
    const auto parsed = ParseChartQuery("chs=500x250&chd=t:30,20,25,25&chl=" + Encoded(arabic + " (30%)") + "|" +
                                        Encoded(arabic) + "|" + Encoded("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D") + "|abc");
    ASSERT_TRUE(parsed.problems.empty());
    const auto scene = LayOutChart(parsed.chart, Shaper());
    ExpectWellSet(scene);
    std::size_t checked = 0;
    for (std::size_t i = 0; i + 1 < scene.items.size(); ++i) {
        const auto* line = std::get_if<Line>(&scene.items[i]);
        const auto* text = std::get_if<Text>(&scene.items[i + 1]);
        if (!line || !text) continue;
        const Point end = line->points.back();
        const double gap = std::min(std::abs(end.x - text->left), std::abs(end.x - text->right));
        EXPECT_LE(gap, text->size / 4 + 1e-6) << text->text;
        EXPECT_NEAR(end.y, (text->top + text->bottom) / 2, 1e-6);
        checked += text->shaped->direction == Direction::RightToLeft;
    }
    EXPECT_EQ(checked, 3u);
}

// With the real fonts too, the documentation's Christmas pie makes room for all nine labels whole.
TEST(ShapedLayout, TheChristmasPieShowsEveryLabelWhole) {
    const auto parsed = ParseChartQuery(
        "cht=p&chs=600x300&chd=s:KUIZFDPJF&chl=Egg+nog|Christmas+Ham|Milk+%28not+including+egg+nog%29|Cookies|"
        "Roasted+Chestnuts|Chocolate|Various+Other+Beverages|Various+Other+Foods|Snacks"
        "&chtt=Food+and+Drink+Consumed+Christmas+2007");
    ASSERT_TRUE(parsed.problems.empty());
    const auto scene = LayOutChart(parsed.chart, Shaper());
    ExpectWellSet(scene);
    std::vector<std::string> drawn;
    for (const auto* t : TextsOf(scene)) drawn.push_back(t->text);
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, (std::vector<std::string>{"Chocolate", "Christmas Ham", "Cookies", "Egg nog",
                                               "Food and Drink Consumed Christmas 2007", "Milk (not including egg nog)",
                                               "Roasted Chestnuts", "Snacks", "Various Other Beverages",
                                               "Various Other Foods"}));
}

// The pie links of public code, in their many languages: with the real fonts, none draws a
// missing-glyph box.
TEST(ShapedLayout, TheLinkCorpusDrawsWithoutBoxes) {
    std::ifstream file(POLLVANE_LINK_CORPUS);
    std::size_t links = 0;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        SCOPED_TRACE(line);
        const auto parsed = ParseChartQuery(line);
        ASSERT_TRUE(parsed.problems.empty());
        ExpectWellSet(LayOutChart(parsed.chart, Shaper()));
        ++links;
    }
    EXPECT_GT(links, 100u);
}

}  // namespace
}  // namespace pollvane::chart::text
