#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "chart/drawn_texts.h"
#include "chart/layout.h"
#include "chart/link_form.h"

// Pie links as people wrote them, in public code, on web pages, wikis and forums (with the image
// endings they glued on) and in the link form's documentation (link_corpus.txt, one query a line,
// each after a comment that says where it comes from): each one draws every title line, every
// label of a slice and every legend entry, whole or, where its room is short, as its start and an
// ellipsis. None passes over a decoration unless its comment says which ("as without ...").

namespace pollvane::chart {
namespace {

struct CorpusLink {
    std::string query;
    std::string comment;  // the comment line before it
};

std::vector<CorpusLink> Corpus() {
    std::ifstream file(POLLVANE_LINK_CORPUS);
    std::vector<CorpusLink> links;
    std::string comment;
    for (std::string line; std::getline(file, line);) {
        if (line.empty()) continue;
        if (line[0] == '#') comment = line;
        else links.push_back({line, comment});
    }
    return links;
}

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

}  // namespace
}  // namespace pollvane::chart
