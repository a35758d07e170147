// Texts that could break a format string, an HTML attribute or a size assumption, typed into the
// real window: they come out composed as typed, the website code stays one well-formed element,
// and a save and load gives them back. And the application name of a renamed copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "e2e/pollvane_process.h"

namespace pollvane::e2e {
namespace {

std::string Plus(std::string text) {
    for (char& c : text)
        if (c == ' ') c = '+';
    return text;
}

// One <img> element whose src attribute holds `link`: no quote inside the attribute, and every
// "&" there opens "&amp;" or "&quot;", undone to give the link back.
testing::AssertionResult IsImgElementOf(const std::string& website, const std::string& link) {
    const std::string head = "<img src=\"", tail = "\" alt=\"Sample chart\" />";
    if (website.size() < head.size() + tail.size() || website.compare(0, head.size(), head) != 0 ||
        website.compare(website.size() - tail.size(), tail.size(), tail) != 0)
        return testing::AssertionFailure() << "not an img element: " << website;
    const std::string source = website.substr(head.size(), website.size() - head.size() - tail.size());
    std::string decoded;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '"') return testing::AssertionFailure() << "a bare quote ends the attribute early";
        if (source[i] != '&') {
            decoded += source[i];
        } else if (source.compare(i, 5, "&amp;") == 0) {
            decoded += '&';
            i += 4;
        } else if (source.compare(i, 6, "&quot;") == 0) {
            decoded += '"';
            i += 5;
        } else {
            return testing::AssertionFailure() << "a bare & at " << i;
        }
    }
    if (decoded != link) return testing::AssertionFailure() << "the attribute does not decode to the link";
    return testing::AssertionSuccess();
}

struct HostileCase {
    const char* name;
    std::string question;
    std::string answer;  // typed into the first answer
};

class HostileText : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileText, IsComposedAsTypedAndSurvivesTheFile) {
    const auto& row = GetParam();
    ScratchFolder scratch;
    Pollvane app;
    app.SetText(IDC_QUESTION, row.question);
    app.SetText(IDC_ANSWER1, row.answer);
    app.Run(IDC_CREATE_LINKS);

    const std::string link = "http://quickchart.io/chart?chs=600x200&cht=p3&chtt=" + Plus(row.question) +
                             "&chd=t:5,15,25,40,15&chl=" + Plus(row.answer) +
                             "+(5%)|Option+2+was+selected+(15%)|Option+3+was+selected+(25%)"
                             "|Option+4+was+selected+(40%)|Option+5+was+selected+(15%)";
    const Fields composed = app.ReadFields();
    EXPECT_EQ(composed.at(IDC_QUESTION), row.question);
    EXPECT_EQ(composed.at(IDC_ANSWER1), row.answer);
    EXPECT_EQ(composed.at(IDC_LINK_STRING), link);
    EXPECT_TRUE(IsImgElementOf(composed.at(IDC_WEBSITE_STRING), link));

    app.SaveAs(scratch / "hostile.txt");
    app.Finish();
    app.SetText(IDC_QUESTION, "replaced");
    app.SetText(IDC_ANSWER1, "replaced");
    app.LoadFrom(scratch / "hostile.txt");
    app.Finish();
    EXPECT_EQ(app.ReadFields(), composed);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, HostileText,
    testing::Values(HostileCase{"FormatDirectives", "%s%n%x%p %1 %%", "%n%n%n%n%s%s%s%s"},
                    HostileCase{"Quotes", "\"quoted\" and 'single' \"", "\"\"\""},
                    HostileCase{"ScriptTag", "<script>alert('x')</script>", "\"><script>alert(1)</script>"},
                    HostileCase{"EntitiesAlready", "&amp; &quot; &lt;", "&&amp;&"},
                    HostileCase{"Cp1252Bytes", "Gr\xFC\xDF" "e \x80 \xA0\xFF?", "\xE9t\xE9 \x9F"},
                    // Some thousands of characters: the output boxes wrap one long line, which
                    // the platform's edit control lays out in quadratic time, so not many more.
                    HostileCase{"LongTexts", std::string(3000, 'q') + " ?", std::string(1500, 'a')}),
    RowName());

// A number field is read from its first 63 characters, digits gathered modulo 2^32.
TEST(HostileNumber, ThousandsOfDigitsWrapInsteadOfFailing) {
    Pollvane app;
    app.SetText(IDC_PERCENT1, std::string(3000, '9'));
    app.Run(IDC_CREATE_LINKS);
    std::uint32_t wrapped = 0;
    for (int digit = 0; digit < 63; ++digit) wrapped = wrapped * 10 + 9;
    const std::string shown = std::to_string(static_cast<std::int32_t>(wrapped));
    EXPECT_EQ(app.Text(IDC_PERCENT1), shown);
    EXPECT_NE(app.Text(IDC_LINK_STRING).find("&chd=t:" + shown + ",15,25"), std::string::npos);
}

TEST(ApplicationName, OfARenamedCopyIsItsNameWithoutTheLastExtension) {
    ScratchFolder scratch;
    const std::string copy = scratch / "my.tool.exe";
    ASSERT_TRUE(::CopyFileA(ProgramPath().c_str(), copy.c_str(), TRUE));
    Pollvane app(copy);
    app.SetText(IDC_PERCENT1, "");
    app.Click(IDC_CREATE_LINKS);
    const auto box = app.WaitForMessageBox();
    EXPECT_EQ(box.caption, "my.tool");
    EXPECT_EQ(box.text, "Please enter an integer.");
    app.Answer(box);
    app.Finish();
}

}  // namespace
}  // namespace pollvane::e2e
