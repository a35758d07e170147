#include "ui/main_window_fixture.h"

#include <commctrl.h>

#include "core/text.h"

namespace pollvane::testkit {

ShellCall MainWindowTest::shell;
HelpCall MainWindowTest::help;
BOOL MainWindowTest::helpResult = TRUE;
std::function<void()> MainWindowTest::shellThrows;

namespace {

HINSTANCE WINAPI RecordShellOpen(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder,
                                 INT show) {
    auto& call = MainWindowTest::shell;
    ++call.count;
    call.owner = owner;
    call.verb = verb ? verb : "";
    call.file = file ? file : "";
    call.parameters = parameters != nullptr;
    call.folder = folder != nullptr;
    call.show = show;
    if (MainWindowTest::shellThrows) MainWindowTest::shellThrows();
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(2));  // "file not found": never reported
}

BOOL WINAPI RecordHelp(HWND owner, LPCSTR file, UINT command, ULONG_PTR context) {
    auto& call = MainWindowTest::help;
    ++call.count;
    call.owner = owner;
    call.file = file ? file : "";
    call.command = command;
    call.context = context;
    return MainWindowTest::helpResult;
}

}  // namespace

std::string FieldText(const SurveyRecord& survey, int controlId) {
    switch (controlId) {
        case IDC_QUESTION: return survey.question;
        case IDC_ANSWER1: return survey.answers[0];
        case IDC_ANSWER2: return survey.answers[1];
        case IDC_ANSWER3: return survey.answers[2];
        case IDC_ANSWER4: return survey.answers[3];
        case IDC_ANSWER5: return survey.answers[4];
        case IDC_PERCENT1: return FormatInteger(survey.percents[0]);
        case IDC_PERCENT2: return FormatInteger(survey.percents[1]);
        case IDC_PERCENT3: return FormatInteger(survey.percents[2]);
        case IDC_PERCENT4: return FormatInteger(survey.percents[3]);
        case IDC_PERCENT5: return FormatInteger(survey.percents[4]);
        case IDC_LINK_STRING: return survey.linkString;
        case IDC_WEBSITE_STRING: return survey.websiteString;
        case IDC_SIZE_X: return FormatInteger(survey.sizeX);
        case IDC_SIZE_Y: return FormatInteger(survey.sizeY);
        default: return "?";
    }
}

void MainWindowTest::SetUp() {
    app.Run(nullptr);
    ::InitCommonControls();
    shell = {};
    help = {};
    helpResult = TRUE;
    shellThrows = nullptr;
    SetShellOpen(&RecordShellOpen);
    framework::SetHelpEngine(&RecordHelp);
}

void MainWindowTest::TearDown() {
    SetShellOpen(nullptr);
    framework::SetHelpEngine(nullptr);
    shellThrows = nullptr;
    BYTE keys[256] = {};
    ::SetKeyboardState(keys);
}

INT_PTR MainWindowTest::Run(Driver& driver) {
    MainDialog window;
    window_ = &window;
    app.SetMainDialog(&window);
    INT_PTR result = 0;
    driver.Run([&] { result = window.RunModal(); });
    app.SetMainDialog(nullptr);
    window_ = nullptr;
    return result;
}

std::array<std::string, 15> MainWindowTest::BoundTexts() const {
    std::array<std::string, 15> texts;
    for (std::size_t i = 0; i < kExchangeOrder.size(); ++i) texts[i] = Text(kExchangeOrder[i]);
    return texts;
}

}  // namespace pollvane::testkit
