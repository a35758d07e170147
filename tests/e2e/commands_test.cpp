// The main window's commands and the ways it closes, in the real program driven from outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "e2e/pollvane_process.h"

namespace pollvane::e2e {
namespace {

// The labels of the default answers at their default percentages, as every link below ends.
constexpr char kDefaultLabels[] =
    "Option+1+was+selected+(5%)|Option+2+was+selected+(15%)|Option+3+was+selected+(25%)"
    "|Option+4+was+selected+(40%)|Option+5+was+selected+(15%)";
const std::string kBase = "http://quickchart.io/chart?chs=";

Fields With(Fields fields, const std::vector<std::pair<int, std::string>>& changes) {
    for (const auto& [id, text] : changes) fields[id] = text;
    return fields;
}

Fields Composed(Fields fields, const std::string& link) {
    fields[IDC_LINK_STRING] = link;
    fields[IDC_WEBSITE_STRING] = ImgElement(link);
    return fields;
}

// What winebrowser passed on to "xdg-open", one entry per argument.
std::vector<std::string> BrowserArguments() {
    const std::string record = ReadBytes(BrowserRecordPath());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    for (std::size_t end; (end = record.find('\0', start)) != std::string::npos; start = end + 1)
        arguments.push_back(record.substr(start, end - start));
    return arguments;
}

// Whether the words of `text` (its runs of letters and digits) stand in `url` in their order.
// Loose on purpose: on the way to the browser the link's quotes and escapes are reworked.
bool HoldsTheWordsOf(const std::string& url, const std::string& text) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!std::isalnum(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
        at = url.find(text.substr(i, end - i), at);
        if (at == std::string::npos) return false;
        i = end;
    }
    return true;
}

TEST(CreateLinks, ComposesTheDefaultSurveyAndTheSameTextsAgain) {
    Pollvane app;
    EXPECT_EQ(app.ReadFields(), DefaultFields()) << "nothing is composed at start";
    EXPECT_EQ(app.FocusId(), IDOK);

    Fields expected = DefaultFields();
    expected[IDC_LINK_STRING] = kDefaultLink;
    expected[IDC_WEBSITE_STRING] = kDefaultWebsite;
    for (int click = 1; click <= 2; ++click) {
        app.Run(IDC_CREATE_LINKS);
        EXPECT_EQ(app.ReadFields(), expected) << "click " << click;
    }
}

TEST(CreateLinks, ArgumentsOnTheCommandLineChangeNothing) {
    Pollvane app(ProgramPath(), {}, "survey.txt /s --load=x");
    EXPECT_EQ(app.ReadFields(), DefaultFields());
    app.Run(IDC_CREATE_LINKS);
    EXPECT_EQ(app.Text(IDC_LINK_STRING), kDefaultLink);
}

// A number field emptied among other edits: the exchange stops at it, so edits before it in
// exchange order reach the link and edits after it are lost. Show in Browser then hands over
// that link all the same.
struct BadNumberCase {
    const char* name;
    int button;
    int emptied;
    std::vector<std::pair<int, std::string>> edits;
    std::string link;
    std::vector<std::pair<int, std::string>> shownAfter;  // where the window differs from the defaults
};

class BadNumberField : public testing::TestWithParam<BadNumberCase> {};

TEST_P(BadNumberField, IsReportedAndTheLinkKeepsThePreviousValues) {
    const auto& row = GetParam();
    Pollvane app;
    for (const auto& [id, text] : row.edits) app.SetText(id, text);
    app.SetText(row.emptied, "");
    ::DeleteFileA(BrowserRecordPath().c_str());

    app.Click(row.button);
    const auto box = app.WaitForMessageBox();
    EXPECT_EQ(box.caption, "Pollvane");
    EXPECT_EQ(box.text, "Please enter an integer.");
    app.Answer(box);
    app.Finish();

    EXPECT_EQ(app.ReadFields(), Composed(With(DefaultFields(), row.shownAfter), row.link));
    EXPECT_EQ(app.FocusId(), row.emptied);
    if (row.button == IDC_SHOW_IN_BROWSER) {
        ASSERT_TRUE(WaitUntil([] { return Exists(BrowserRecordPath()); })) << "the browser was not started";
        const auto arguments = BrowserArguments();
        ASSERT_EQ(arguments.size(), 1u);
        const std::string query = row.link.substr(row.link.find("chs="), 40);
        EXPECT_NE(arguments[0].find(query), std::string::npos) << arguments[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    E2e, BadNumberField,
    testing::Values(
        BadNumberCase{"EmptiedFirstPercentage", IDC_CREATE_LINKS, IDC_PERCENT1,
                      {{IDC_QUESTION, "Edited question"}, {IDC_PERCENT2, "99"}, {IDC_SIZE_Y, "300"}},
                      kBase + "600x200&cht=p3&chtt=Edited+question&chd=t:5,15,25,40,15&chl=" + kDefaultLabels,
                      {{IDC_QUESTION, "Edited question"}}},
        BadNumberCase{"EmptiedSizeX", IDC_CREATE_LINKS, IDC_SIZE_X,
                      {{IDC_ANSWER1, "Red"}, {IDC_PERCENT1, "50"}, {IDC_SIZE_Y, "300"}},
                      kBase + "600x200&cht=p3&chtt=This+is+a+question?&chd=t:50,15,25,40,15&chl=Red+(50%)"
                          "|Option+2+was+selected+(15%)|Option+3+was+selected+(25%)"
                          "|Option+4+was+selected+(40%)|Option+5+was+selected+(15%)",
                      {{IDC_ANSWER1, "Red"}, {IDC_PERCENT1, "50"}}},
        BadNumberCase{"EmptiedSizeXBeforeShowInBrowser", IDC_SHOW_IN_BROWSER, IDC_SIZE_X,
                      {{IDC_QUESTION, "Shown anyway"}, {IDC_SIZE_Y, "300"}},
                      kBase + "600x200&cht=p3&chtt=Shown+anyway&chd=t:5,15,25,40,15&chl=" + kDefaultLabels,
                      {{IDC_QUESTION, "Shown anyway"}}}),
    RowName());

TEST(Close, WithAFieldThatHoldsNoIntegerStaysOpenUntilItIsMended) {
    Pollvane app;
    app.SetText(IDC_SIZE_Y, "");
    app.Click(IDOK);
    EXPECT_EQ(app.AnswerMessageBox(), "Please enter an integer.");
    app.Finish();
    EXPECT_TRUE(app.Running());
    EXPECT_TRUE(::IsWindowVisible(app.MainWindow()));
    EXPECT_EQ(app.FocusId(), IDC_SIZE_Y);
    EXPECT_EQ(app.Text(IDC_SIZE_Y), "");

    app.SetText(IDC_SIZE_Y, "200");
    app.Run(IDOK);
    EXPECT_TRUE(app.WaitForExit());
}

// Ways of closing that end the program at once, without a word: Escape wherever the focus is,
// even with a field that holds no integer, and Enter when every field is valid.
struct EndingCase {
    const char* name;
    int emptied;  // 0: every field valid
    int focus;    // where the key is pressed
    UINT key;
};

class Ending : public testing::TestWithParam<EndingCase> {};

TEST_P(Ending, EndsTheProgramWithoutAMessage) {
    const auto& row = GetParam();
    Pollvane app;
    if (row.emptied) app.SetText(row.emptied, "");
    ASSERT_EQ(app.FocusId(), IDOK) << "Close has the focus at start";
    app.Focus(row.focus);
    app.PressKey(row.key);
    EXPECT_TRUE(app.WaitForExit());
}

INSTANTIATE_TEST_SUITE_P(
    E2e, Ending,
    testing::Values(EndingCase{"EnterRightAfterStart", 0, IDOK, VK_RETURN},
                    EndingCase{"EnterInTheQuestion", 0, IDC_QUESTION, VK_RETURN},
                    EndingCase{"EscapeWithAnEmptiedField", IDC_PERCENT3, IDOK, VK_ESCAPE},
                    EndingCase{"EscapeInTheEmptiedField", IDC_SIZE_Y, IDC_SIZE_Y, VK_ESCAPE},
                    EndingCase{"EscapeInTheLinkBox", IDC_PERCENT1, IDC_LINK_STRING, VK_ESCAPE}),
    RowName());

struct BrowserCase {
    const char* name;
    std::string question;
    std::string title;  // as the composed link holds it
};

class ShowInBrowser : public testing::TestWithParam<BrowserCase> {};

TEST_P(ShowInBrowser, HandsTheEditedQuestionToTheBrowserAsOneArgument) {
    const auto& row = GetParam();
    Pollvane app;
    ::DeleteFileA(BrowserRecordPath().c_str());
    app.SetText(IDC_QUESTION, row.question);
    app.Run(IDC_SHOW_IN_BROWSER);

    const std::string link = kBase + "600x200&cht=p3&chtt=" + row.title + "&chd=t:5,15,25,40,15&chl=" + kDefaultLabels;
    EXPECT_EQ(app.ReadFields(), Composed(With(DefaultFields(), {{IDC_QUESTION, row.question}}), link));

    ASSERT_TRUE(WaitUntil([] { return Exists(BrowserRecordPath()); }))
        << "the browser was not started; is the recording xdg-open first on the PATH?";
    const auto arguments = BrowserArguments();
    ASSERT_EQ(arguments.size(), 1u) << "the link was split into several arguments";
    EXPECT_EQ(arguments[0].rfind("http://quickchart.io/chart?chs=600x200&", 0), 0u)
        << "the link must reach the browser whole, not read as a broken escape: " << arguments[0];
    EXPECT_NE(arguments[0].find("(5%25)"), std::string::npos) << arguments[0];
    EXPECT_TRUE(HoldsTheWordsOf(arguments[0], row.question)) << arguments[0];
}

INSTANTIATE_TEST_SUITE_P(
    E2e, ShowInBrowser,
    testing::Values(BrowserCase{"PlainQuestion", "Which colour wins?", "Which+colour+wins?"},
                    BrowserCase{"QuotesAndSpaces", "Is \"red\" or 'blue' best?", "Is+\"red\"+or+'blue'+best?"},
                    BrowserCase{"ShellSyntax", "a\" \"b & c | d; $(id) `id` %s > out",
                                "a\"+\"b+&+c+|+d;+$(id)+`id`+%s+>+out"}),
    RowName());

// The about box opens from the system command of its menu entry, or from any id that differs
// from it only in the four bits that the system keeps, and closes every way a dialog closes.
enum class AboutClose { OkButton, Enter, Escape, CloseBox };

struct AboutCase {
    const char* name;
    WPARAM command;
    AboutClose close;
};

class AboutEntry : public testing::TestWithParam<AboutCase> {};

TEST_P(AboutEntry, ShowsNameAndVersionAndLeavesTheWindowAsItWas) {
    const auto& row = GetParam();
    Pollvane app;
    app.SetText(IDC_QUESTION, "kept while the box is open");
    app.Run(IDC_CREATE_LINKS);
    const Fields before = app.ReadFields();

    ::PostMessageA(app.MainWindow(), WM_SYSCOMMAND, row.command, 0);
    HWND about = app.WaitForWindow("Info \xFC" "ber Pollvane");
    const auto texts = app.ChildTexts(about);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Pollvane Version 1.0"), texts.end());
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const std::string& text) { return text.find("2009") != std::string::npos; }));
    EXPECT_FALSE(::IsWindowEnabled(app.MainWindow())) << "the main window takes no input meanwhile";

    switch (row.close) {
        case AboutClose::OkButton: ::PostMessageA(::GetDlgItem(about, IDOK), BM_CLICK, 0, 0); break;
        case AboutClose::Enter: app.PressKey(VK_RETURN); break;
        case AboutClose::Escape: app.PressKey(VK_ESCAPE); break;
        case AboutClose::CloseBox: ::PostMessageA(about, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    }
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(about); })) << "the about box stayed open";
    EXPECT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(app.MainWindow()) != FALSE; }));
    EXPECT_EQ(app.ReadFields(), before);
    app.Run(IDC_CREATE_LINKS);
    EXPECT_EQ(app.ReadFields(), before);
}

INSTANTIATE_TEST_SUITE_P(E2e, AboutEntry,
                         testing::Values(AboutCase{"OkButton", ID_SYSMENU_ABOUT, AboutClose::OkButton},
                                         AboutCase{"Enter", ID_SYSMENU_ABOUT, AboutClose::Enter},
                                         AboutCase{"Escape", ID_SYSMENU_ABOUT | 0xF, AboutClose::Escape},
                                         AboutCase{"CloseBox", ID_SYSMENU_ABOUT | 0x3, AboutClose::CloseBox}),
                         RowName());

// The test runner turns Wine's help viewer off, so the help engine cannot start.
TEST(Help, F1WithoutAHelpViewerSaysSo) {
    Pollvane app;
    const Fields before = app.ReadFields();
    app.PressKey(VK_F1);
    const auto box = app.WaitForMessageBox();
    EXPECT_EQ(box.caption, "Pollvane");
    EXPECT_EQ(box.text, "Failed to launch help.");
    app.Answer(box);
    EXPECT_TRUE(app.Running());
    EXPECT_EQ(app.ReadFields(), before);
}

}  // namespace
}  // namespace pollvane::e2e
