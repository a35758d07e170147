#include "core/chart_link.h"

#include <gtest/gtest.h>

namespace pollvane {
namespace {

const std::string kBase(ChartServiceBaseUrl);

SurveyRecord Survey(std::string question, std::array<std::string, 5> answers,
                    std::array<std::int32_t, 5> percents, std::int32_t x, std::int32_t y) {
    SurveyRecord survey;
    survey.question = std::move(question);
    survey.answers = std::move(answers);
    survey.percents = percents;
    survey.sizeX = x;
    survey.sizeY = y;
    return survey;
}

TEST(SurveyRecord, StartsAsTheDefaultSurvey) {
    const SurveyRecord survey;
    EXPECT_EQ(survey.question, "This is a question?");
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_EQ(survey.answers[slot], "Option " + std::to_string(slot + 1) + " was selected");
    EXPECT_EQ(survey.percents, (std::array<std::int32_t, 5>{5, 15, 25, 40, 15}));
    EXPECT_EQ(survey.sizeX, 600);
    EXPECT_EQ(survey.sizeY, 200);
    EXPECT_TRUE(survey.linkString.empty());
    EXPECT_TRUE(survey.websiteString.empty());
}

TEST(BuildChartLink, DefaultSurvey) {
    EXPECT_EQ(BuildChartLink(SurveyRecord{}),
              "http://quickchart.io/chart?chs=600x200&cht=p3&chtt=This+is+a+question?"
              "&chd=t:5,15,25,40,15"
              "&chl=Option+1+was+selected+(5%)|Option+2+was+selected+(15%)|"
              "Option+3+was+selected+(25%)|Option+4+was+selected+(40%)|"
              "Option+5+was+selected+(15%)");
}

TEST(BuildChartLink, AnotherServerKeepsTheQuery) {
    const SurveyRecord survey;
    const auto standard = BuildChartLink(survey);
    EXPECT_EQ(BuildChartLink(survey, "http://127.0.0.1:8080/chart"),
              "http://127.0.0.1:8080/chart" + standard.substr(kBase.size()));
    EXPECT_EQ(BuildChartLink(survey, ChartServiceBaseUrl), standard);
}

struct LinkCase {
    const char* name;
    SurveyRecord survey;
    std::string query;  // what follows the base URL
};

TEST(BuildChartLink, Table) {
    const LinkCase cases[] = {
        {"slot 1 empty keeps a leading separator in both lists",
         Survey("Best colour", {"", "Red", "", "Blue green", ""}, {0, 60, 0, 40, 0}, 300, 150),
         "?chs=300x150&cht=p3&chtt=Best+colour&chd=t:,60,40&chl=|Red+(60%)|Blue+green+(40%)"},
        {"gaps leave one separator between neighbours",
         Survey("Q", {"a", "", "c", "", "e"}, {1, 2, 3, 4, 5}, 1, 2),
         "?chs=1x2&cht=p3&chtt=Q&chd=t:1,3,5&chl=a+(1%)|c+(3%)|e+(5%)"},
        {"only the last slot in use",
         Survey("Q", {"", "", "", "", "e"}, {1, 2, 3, 4, 5}, 1, 2),
         "?chs=1x2&cht=p3&chtt=Q&chd=t:,5&chl=|e+(5%)"},
        {"no slot in use, empty question",
         Survey("", {"", "", "", "", ""}, {40, 0, 0, 0, 0}, 600, 200),
         "?chs=600x200&cht=p3&chtt=&chd=t:&chl="},
        {"a lone space is an answer",
         Survey("Q", {" ", "", "", "", ""}, {5, 0, 0, 0, 0}, 600, 200),
         "?chs=600x200&cht=p3&chtt=Q&chd=t:5&chl=++(5%)"},
        {"URL characters pass unescaped",
         Survey(" A & B ", {"x|y,z", "50%", "%s%n%x", "a+b", "\"q\"#?="}, {1, 2, 3, 4, 5}, 9, 9),
         "?chs=9x9&cht=p3&chtt=+A+&+B+&chd=t:1,2,3,4,5"
         "&chl=x|y,z+(1%)|50%+(2%)|%s%n%x+(3%)|a+b+(4%)|\"q\"#?=+(5%)"},
        {"negative and extreme numbers",
         Survey("Q", {"a", "b", "", "", ""}, {-5, 2147483647, 7, 0, 0}, -1, 0),
         "?chs=-1x0&cht=p3&chtt=Q&chd=t:-5,2147483647&chl=a+(-5%)|b+(2147483647%)"},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildChartLink(c.survey), kBase + c.query) << c.name;
}

TEST(BuildChartLink, ReadsOnlyTheSurveyAndChangesNothing) {
    SurveyRecord survey;
    survey.linkString = "old link";
    survey.websiteString = "old code";
    const SurveyRecord before = survey;
    const auto link = BuildChartLink(survey);
    EXPECT_EQ(link, BuildChartLink(SurveyRecord{}));
    EXPECT_EQ(survey.question, before.question);
    EXPECT_EQ(survey.answers, before.answers);
    EXPECT_EQ(survey.linkString, "old link");
}

}  // namespace
}  // namespace pollvane

namespace pollvane {
namespace {

TEST(ShellSafeLink, EncodesOnlyWhatCouldSplitTheArgumentOrReadAsAnEscape) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://x/chart?chs=1x1&chl=a+(5%)", "http://x/chart?chs=1x1&chl=a+(5%25)"},
        {"a b\"c\"", "a%20b%22c%22"},
        {std::string("\t\r\n\x01\x7F", 5), "%09%0D%0A%01%7F"},
        {"%PATH% %41", "%25PATH%25%20%2541"},
        {"|&<>'`$\xFC+", "|&<>'`$\xFC+"},
        {"", ""},
    };
    for (const auto& [link, safe] : cases) EXPECT_EQ(ShellSafeLink(link), safe) << link;
}

}  // namespace
}  // namespace pollvane
