#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "chart/drawn_texts.h"
#include "chart/image_map.h"
#include "chart/image_map_reader.h"
#include "chart/layout.h"
#include "chart/link_form.h"
#include "chart/link_corpus.h"

// Pie links as people wrote them, in public code, on web pages, wikis and forums (with the image
// endings they glued on) and in the link form's documentation (link_corpus.txt, one query a line,
// each after a comment that says where it comes from): each one draws every title line, every
// label of a slice and every legend entry, whole or, where its room is short, as its start and an
// ellipsis. None passes over a decoration unless its comment says which ("as without ...").

namespace pollvane::chart {
namespace {

using testing::Corpus;

TEST(LinkCorpus, EveryTextOfEveryLinkShows) {
    const auto links = Corpus();
    ASSERT_FALSE(links.empty()) << POLLVANE_LINK_CORPUS;
    for (const auto& [link, comment] : links) {
        SCOPED_TRACE(link);
        const auto parsed = ParseChartQuery(link);
        if (!parsed.problems.empty()) {
            ADD_FAILURE() << parsed.problems.front().Line();
            continue;
        }
        if (!parsed.warnings.empty() && comment.find("as without") == std::string::npos)
            ADD_FAILURE() << parsed.warnings.front().Line();
        const auto& chart = parsed.chart;
        std::vector<std::string> wanted = chart.titleLines;
        if (!chart.series.empty())
            for (std::size_t k = 0; k < chart.labels.size() && k < chart.series[0].size(); ++k)
                if (chart.series[0][k].value && *chart.series[0][k].value > 0) wanted.push_back(chart.labels[k]);
        for (const auto& entry : chart.legend) wanted.push_back(entry);
        std::vector<std::string> drawn;
        for (const auto& item : LayOutChart(chart).items)
            if (const auto* text = std::get_if<Text>(&item)) drawn.push_back(text->text);
        wanted.erase(std::remove_if(wanted.begin(), wanted.end(), [](const auto& t) { return t.find_first_not_of(' ') == std::string::npos; }),
                     wanted.end());
        const auto shows = [](const std::string& d, const std::string& t) { return testing::ShownStart(d, t).has_value(); };
        std::string all;
        for (const auto& d : drawn) all += " [" + d + "]";
        EXPECT_EQ(drawn.size(), wanted.size()) << "drawn:" << all;
        EXPECT_TRUE(testing::EachShown(wanted, drawn, shows)) << "drawn:" << all;
    }
}

// Each link's image map names every slice it draws by its place in chd, one area per legend
// entry and per label shown, and keeps every coordinate inside the picture.
TEST(LinkCorpus, EveryLinksImageMapNamesWhatItDraws) {
    for (const auto& [link, comment] : Corpus()) {
        SCOPED_TRACE(link);
        const auto parsed = ParseChartQuery(link);
        if (!parsed.problems.empty()) continue;
        const auto& chart = parsed.chart;
        const auto scene = LayOutChart(chart);
        const auto shapes = testing::ReadImageMap(WriteImageMap(scene));
        ASSERT_TRUE(shapes);
        std::set<std::string> slices, wanted;
        std::size_t legend = 0, labels = 0;
        for (const auto& shape : *shapes) {
            for (std::size_t i = 0; i < shape.coords.size(); ++i)
                EXPECT_TRUE(shape.coords[i] >= 0 && shape.coords[i] < (i % 2 == 0 ? scene.width : scene.height)) << shape.name;
            if (shape.name.rfind("pie", 0) == 0) slices.insert(shape.name);
            legend += shape.name.rfind("legend", 0) == 0;
            labels += shape.name.rfind("label", 0) == 0;
        }
        const bool rings = chart.kind == PieKind::Concentric && chart.series.size() > 1;
        for (std::size_t s = 0; s < (rings ? chart.series.size() : std::min<std::size_t>(1, chart.series.size())); ++s)
            for (std::size_t e = 0; e < chart.series[s].size(); ++e)
                if (chart.series[s][e].value && *chart.series[s][e].value > 0)
                    wanted.insert("pie" + std::to_string(s) + "_" + std::to_string(e));
        EXPECT_EQ(slices, wanted);
        EXPECT_EQ(legend, chart.legend.size());
        // Every label of a drawn slice shows (EveryTextOfEveryLinkShows), and has its area.
        std::size_t shownLabels = 0;
        for (std::size_t e = 0; !chart.series.empty() && e < chart.series[0].size() && e < chart.labels.size(); ++e)
            shownLabels += chart.series[0][e].value && *chart.series[0][e].value > 0 &&
                           chart.labels[e].find_first_not_of(' ') != std::string::npos;
        EXPECT_EQ(labels, shownLabels);
    }
}

}  // namespace
}  // namespace pollvane::chart
