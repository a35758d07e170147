// The real application object's start-up: the main window for the program's whole life.
#include "ui/survey_app.h"

#include <gtest/gtest.h>

#include "core/survey_record.h"
#include "framework/gui_driver.h"
#include "ui/main_dialog.h"
#include "ui/main_window_fixture.h"

namespace pollvane {
namespace {

using testkit::Driver;

// One way to end the main window; the function gets the main window's handle, but the two key
// cases ignore it and act on whatever has the focus.
struct EndCase {
    const char* name;
    void (*close)(HWND main);
};

// Each row builds a fresh SurveyApp and Driver, so nothing carries over from one way of closing to
// the next.
TEST(SurveyAppStartUp, RunsTheMainWindowAndReturnsAlikeHoweverItCloses) {
    const EndCase cases[] = {
        {"Enter on Close", [](HWND) { testkit::PressKey(VK_RETURN); }},
        {"Escape", [](HWND) { testkit::PressKey(VK_ESCAPE); }},
        {"close box", [](HWND main) { ::PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"Alt+F4", [](HWND) { ::PostMessageA(::GetFocus(), WM_SYSKEYDOWN, VK_F4, 1 | (KF_ALTDOWN << 16)); }},
    };
    for (const auto& row : cases) {
        SurveyApp app;
        HWND main = nullptr;
        Driver driver;
        // The steps are queued here and run only inside driver.Run, while the app's loop is
        // running: wait until MainWindow() returns a window, check it, then close it the row's
        // way.
        driver.WaitFor("the main window", [&] { return (main = app.MainWindow()) != nullptr; })
            .Do("check it", [&] {
                const auto* window = dynamic_cast<MainDialog*>(framework::Dialog::FromWindow(main));
                ASSERT_NE(window, nullptr) << row.name;
                EXPECT_EQ(window->TemplateId(), IDD_MAIN_DIALOG);
                EXPECT_EQ(::GetWindow(main, GW_OWNER), nullptr) << "no owner";
                EXPECT_TRUE(::IsWindowVisible(main));
                // With the focus on IDOK, the Enter row presses that button.
                EXPECT_EQ(::GetFocus(), ::GetDlgItem(main, IDOK));
                // Every exchanged control starts with the text that a default SurveyRecord gives
                // its field.
                for (int id : testkit::kExchangeOrder)
                    EXPECT_EQ(testkit::TextOf(main, id), testkit::FieldText(SurveyRecord{}, id)) << id;
                EXPECT_EQ(::GetErrorMode() & 0x8001u, 0x8001u);
            })
            .Do(row.name, [&] { row.close(main); });
        int exitCode = -1;
        driver.Run([&] {
            // The checks above expect default field texts and a visible window, whatever this
            // command line and show flag say.
            exitCode = app.Run(::GetModuleHandleA(nullptr), "arguments \"are\" /ignored", SW_SHOWMINIMIZED);
        });
        // Every way of closing must return 0, clear MainWindow(), destroy the window and leave no
        // message box behind.
        EXPECT_EQ(exitCode, 0) << row.name;
        EXPECT_EQ(app.MainWindow(), nullptr) << row.name;
        EXPECT_FALSE(::IsWindow(main)) << row.name;
        EXPECT_EQ(app.Name(), POLLVANE_PROGRAM_NAME);
        EXPECT_TRUE(driver.Boxes().empty()) << row.name;
    }
}

}  // namespace
}  // namespace pollvane
