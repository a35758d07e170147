#pragma once

// Runs the real main window in this process, as the application's main window, with the shell
// and the help engine replaced by recorders.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "core/survey_record.h"
#include "framework/application.h"
#include "framework/gui_driver.h"
#include "framework/test_application.h"
#include "ui/main_dialog.h"
#include "ui/resource_ids.h"

namespace pollvane::testkit {

// What the program handed to the shell.
struct ShellCall {
    int count = 0;
    HWND owner = nullptr;
    std::string verb, file;
    bool parameters = false, folder = false;  // given at all
    int show = -1;
};

// What the program asked of the help engine.
struct HelpCall {
    int count = 0;
    HWND owner = nullptr;
    std::string file;
    UINT command = 0;
    ULONG_PTR context = 0;
};

// The fifteen bound controls in exchange order.
inline constexpr std::array<int, 15> kExchangeOrder = {
    IDC_QUESTION, IDC_ANSWER1, IDC_ANSWER2, IDC_ANSWER3, IDC_ANSWER4, IDC_ANSWER5,
    IDC_PERCENT1, IDC_PERCENT2, IDC_PERCENT3, IDC_PERCENT4, IDC_PERCENT5,
    IDC_LINK_STRING, IDC_WEBSITE_STRING, IDC_SIZE_X, IDC_SIZE_Y,
};

// The record's value for a bound control, as its control shows it.
std::string FieldText(const SurveyRecord& survey, int controlId);

class MainWindowTest : public ::testing::Test {
public:
    // Filled and read by the recorders that stand in for the shell and the help engine.
    static ShellCall shell;
    static HelpCall help;
    static BOOL helpResult;
    static std::function<void()> shellThrows;  // runs inside the shell call when set

protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a MainDialog as the main window through the script; returns its modal result.
    INT_PTR Run(Driver& driver);

    HWND Main() const { return app.MainWindow(); }
    MainDialog& Window() const { return *window_; }
    HWND Item(int id) const { return ::GetDlgItem(Main(), id); }
    std::string Text(int id) const { return TextOf(Main(), id); }
    void Set(int id, const std::string& text) const { SetText(Main(), id, text); }
    // The texts of the fifteen bound controls, in exchange order.
    std::array<std::string, 15> BoundTexts() const;

    TestApplication app;

private:
    MainDialog* window_ = nullptr;
};

}  // namespace pollvane::testkit
