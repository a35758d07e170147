// The survey that took the window down under Wine 8, through the real Pollvane.exe: composing its
// links (CREATE LINKS, or Chart Picture... from the system menu) wraps a link box just before a
// spacing circumflex, where Wine's text layout read out of bounds in the dialog font that Wine
// gives without Tahoma. ctest runs these with that font too (e2e_tests_wine_fallback_dialog_font).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/chart_link.h"
#include "core/survey_record.h"
#include "e2e/pollvane_process.h"

namespace pollvane::e2e {
namespace {

// The bytes 0x83 to 0xFF, then 0x01 to 0x08, a tab and 0x0B, with a space after the first byte
// and after every eighth one from there: 152 bytes.
std::string ReproducerQuestion() {
    std::string bytes;
    for (int byte = 0x83; byte <= 0xFF; ++byte) bytes += static_cast<char>(byte);
    for (int byte = 0x01; byte <= 0x08; ++byte) bytes += static_cast<char>(byte);
    bytes += "\t\x0B";
    std::string question;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        question += bytes[i];
        if (i % 8 == 0) question += ' ';
    }
    return question;
}

std::string Hex(DWORD code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

struct ComposeRow {
    const char* name;
    bool picture;  // through Chart Picture... instead of CREATE LINKS
};

class WineTextLayout : public testing::TestWithParam<ComposeRow> {};

TEST_P(WineTextLayout, TheWindowSurvivesComposingTheLinksOfTheReproducer) {
    const std::string question = ReproducerQuestion();
    ASSERT_EQ(question.size(), 152u);
    SurveyRecord survey;
    survey.question = question;
    const std::string link = BuildChartLink(survey);

    Pollvane app;
    app.SetText(IDC_QUESTION, question);
    // Posted as a user's click or menu choice arrives, so that a fault in the handler ends the
    // process as it does for a user.
    HWND picture = nullptr;
    if (GetParam().picture) {
        ::PostMessageA(app.MainWindow(), WM_SYSCOMMAND, ID_SYSMENU_CHART_PICTURE, 0);
        WaitUntil([&] {
            picture = ::FindWindowA("#32770", "Chart Picture");  // shown once it is ready
            return (picture && ::IsWindowVisible(picture)) || !app.Running();
        });
    } else {
        ::PostMessageA(::GetDlgItem(app.MainWindow(), IDC_CREATE_LINKS), BM_CLICK, 0, 0);
        WaitUntil([&] { return !app.Running() || app.Text(IDC_WEBSITE_STRING) == ImgElement(link); });
    }
    ASSERT_TRUE(app.Running()) << "Pollvane.exe ended with " << Hex(app.ExitCode());
    if (GetParam().picture) {
        ASSERT_NE(picture, nullptr) << "no picture showed";
        ::PostMessageA(::GetDlgItem(picture, IDOK), BM_CLICK, 0, 0);
        EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(picture); }));
    }
    EXPECT_EQ(app.Text(IDC_QUESTION), question);
    EXPECT_EQ(app.Text(IDC_LINK_STRING), link);
    EXPECT_EQ(app.Text(IDC_WEBSITE_STRING), ImgElement(link));
    EXPECT_TRUE(app.Running()) << "Pollvane.exe ended with " << Hex(app.ExitCode());
}

INSTANTIATE_TEST_SUITE_P(Commands, WineTextLayout,
                         testing::Values(ComposeRow{"CreateLinks", false}, ComposeRow{"ChartPicture", true}),
                         RowName());

}  // namespace
}  // namespace pollvane::e2e
