// The about box, opened from the main window's system menu in this process.
#include "ui/about_box.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/main_window_fixture.h"

namespace pollvane {
namespace {

using testkit::Driver;
using testkit::PressKey;
using AboutBoxTest = testkit::MainWindowTest;

// The open about box of this thread, or null.
HWND FindAbout() {
    for (HWND window : testkit::ThreadWindows()) {
        const auto* dialog = framework::Dialog::FromWindow(window);
        if (dialog && dialog->TemplateId() == IDD_ABOUT) return window;
    }
    return nullptr;
}

RECT WindowRect(HWND window) {
    RECT rect;
    ::GetWindowRect(window, &rect);
    return rect;
}

RECT WorkArea() {
    RECT work;
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

struct CommandCase {
    WPARAM command;
    bool opens;
};

TEST_F(AboutBoxTest, OpensForSystemCommandsWhoseIdWithoutItsLowBitsIs16) {
    const CommandCase cases[] = {{16, true}, {17, true}, {31, true}, {15, false}, {32, false}, {0x1010, false}};
    Driver driver;
    for (const auto& row : cases) {
        driver.Do("system command " + std::to_string(row.command), [this, row] {
            ::PostMessageA(Main(), WM_SYSCOMMAND, row.command, 0);
        }).Do("check", [row] {
            HWND about = FindAbout();
            EXPECT_EQ(about != nullptr, row.opens) << "system command " << row.command;
            if (about) PressKey(VK_ESCAPE);
        }).WaitFor("no about box", [] { return FindAbout() == nullptr; });
    }
    driver.Do("close", [] { PressKey(VK_ESCAPE); });
    EXPECT_EQ(Run(driver), IDCANCEL);
}

TEST_F(AboutBoxTest, ShowsIconNameRightsAndAFocusedOkButtonCentredOverTheMainWindow) {
    Driver driver;
    driver.Do("open the about box", [this] { ::PostMessageA(Main(), WM_SYSCOMMAND, ID_SYSMENU_ABOUT, 0); })
        .WaitFor("the about box", [] { return FindAbout() != nullptr; })
        .Do("check the box", [this] {
            HWND about = FindAbout();
            EXPECT_EQ(testkit::TextOf(about), "Info \xFC" "ber Pollvane");
            EXPECT_EQ(::GetWindow(about, GW_OWNER), Main());
            EXPECT_FALSE(::IsWindowEnabled(Main())) << "the main window takes no input";
            const LONG style = ::GetWindowLongA(about, GWL_STYLE);
            EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
            EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
            EXPECT_EQ(::GetWindowLongA(about, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);

            const RECT box = WindowRect(about), main = WindowRect(Main());
            EXPECT_EQ(box.left, (main.left + main.right) / 2 - (box.right - box.left) / 2);
            EXPECT_EQ(box.top, (main.top + main.bottom) / 2 - (box.bottom - box.top) / 2);

            HWND icon = ::GetWindow(about, GW_CHILD);
            HWND name = ::GetWindow(icon, GW_HWNDNEXT);
            HWND rights = ::GetWindow(name, GW_HWNDNEXT);
            HWND ok = ::GetWindow(rights, GW_HWNDNEXT);
            ASSERT_NE(ok, nullptr);
            EXPECT_EQ(::GetWindow(ok, GW_HWNDNEXT), nullptr) << "four controls";

            EXPECT_EQ(::GetWindowLongA(icon, GWL_STYLE) & SS_TYPEMASK, SS_ICON);
            EXPECT_NE(::SendMessageA(icon, STM_GETICON, 0, 0), 0);
            RECT iconPlace = {11, 17, 0, 0}, iconRect;
            ::MapDialogRect(about, &iconPlace);
            ::GetWindowRect(icon, &iconRect);
            ::MapWindowPoints(nullptr, about, reinterpret_cast<POINT*>(&iconRect), 2);
            EXPECT_EQ(iconRect.left, iconPlace.left);
            EXPECT_EQ(iconRect.top, iconPlace.top);
            EXPECT_EQ(iconRect.right - iconRect.left, ::GetSystemMetrics(SM_CXICON)) << "the icon's own size";
            EXPECT_EQ(iconRect.bottom - iconRect.top, ::GetSystemMetrics(SM_CYICON));

            EXPECT_EQ(testkit::TextOf(name), "Pollvane Version 1.0");
            EXPECT_EQ(::GetWindowLongA(name, GWL_STYLE) & SS_NOPREFIX, SS_NOPREFIX);
            EXPECT_NE(testkit::TextOf(rights).find("2009"), std::string::npos) << testkit::TextOf(rights);
            EXPECT_EQ(testkit::TextOf(ok), "OK");
            EXPECT_EQ(::GetDlgCtrlID(ok), IDOK);
            EXPECT_EQ(::GetWindowLongA(ok, GWL_STYLE) & 0xF, BS_DEFPUSHBUTTON);
            EXPECT_EQ(::GetFocus(), ok);
        })
        .Do("close it", [] { PressKey(VK_ESCAPE); })
        .WaitFor("the about box gone", [] { return FindAbout() == nullptr; })
        .Do("close", [] { PressKey(VK_ESCAPE); });
    Run(driver);
}

struct CloseCase {
    const char* name;
    void (*close)(HWND about);
};

TEST_F(AboutBoxTest, ClosesByEveryWayAndLeavesTheMainWindowAsItWas) {
    const CloseCase cases[] = {
        {"OK button", [](HWND about) { testkit::PostClick(about, IDOK); }},
        {"Enter", [](HWND) { PressKey(VK_RETURN); }},
        {"Space on OK", [](HWND) { PressKey(VK_SPACE); }},
        {"Escape", [](HWND) { PressKey(VK_ESCAPE); }},
        {"close box", [](HWND about) { ::PostMessageA(about, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"Alt+F4", [](HWND) { ::PostMessageA(::GetFocus(), WM_SYSKEYDOWN, VK_F4, 1 | (KF_ALTDOWN << 16)); }},
    };
    std::array<std::string, 15> shown;
    SurveyRecord record;
    Driver driver;
    driver.Do("change the main window", [this] {
        Set(IDC_QUESTION, "Changed?");
        Set(IDC_PERCENT2, "12");
        testkit::PostClick(Main(), IDC_CREATE_LINKS);
    }).Do("take note of it", [&] {
        Set(IDC_ANSWER5, "typed, not exchanged");
        ::SetFocus(Item(IDC_ANSWER3));
        shown = BoundTexts();
        record = Window().Survey();
    });
    for (const auto& row : cases) {
        driver.Do("open the about box", [this] { ::PostMessageA(Main(), WM_SYSCOMMAND, ID_SYSMENU_ABOUT, 0); })
            .WaitFor("the about box", [] { return FindAbout() != nullptr; })
            .Do(row.name, [&row] { row.close(FindAbout()); })
            .WaitFor("the about box gone", [] { return FindAbout() == nullptr; })
            .Do("check the main window", [&, this] {
                EXPECT_TRUE(::IsWindowEnabled(Main())) << row.name;
                EXPECT_EQ(::GetActiveWindow(), Main()) << row.name;
                EXPECT_EQ(BoundTexts(), shown) << row.name;
                const SurveyRecord& now = Window().Survey();
                EXPECT_TRUE(now.question == record.question && now.answers == record.answers &&
                            now.percents == record.percents && now.linkString == record.linkString &&
                            now.websiteString == record.websiteString && now.sizeX == record.sizeX &&
                            now.sizeY == record.sizeY)
                    << row.name;
            });
    }
    driver.Do("close", [this] { ::PostMessageA(Main(), WM_COMMAND, IDCANCEL, 0); });
    Run(driver);
    EXPECT_TRUE(driver.Boxes().empty());
}

struct PlacementCase {
    const char* name;
    int left, top;  // of the main window, relative to the work area's top left corner
};

TEST_F(AboutBoxTest, StaysCentredOverAMovedMainWindowInsideTheWorkArea) {
    const RECT work = WorkArea();
    const PlacementCase cases[] = {
        {"moved a little", 13, 21},
        {"out over the left edge", -600, 100},
        {"out over the top edge", 100, -600},
        {"out over the right edge", work.right - work.left - 80, 100},
        {"out over the bottom edge", 100, work.bottom - work.top - 30},
    };
    Driver driver;
    for (const auto& row : cases) {
        driver.Do(row.name, [this, &row, work] {
            ::SetWindowPos(Main(), nullptr, work.left + row.left, work.top + row.top, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER);
            ::PostMessageA(Main(), WM_SYSCOMMAND, ID_SYSMENU_ABOUT, 0);
        }).WaitFor("the about box", [] { return FindAbout() != nullptr; }).Do("check the place", [this, &row, work] {
            const RECT box = WindowRect(FindAbout()), main = WindowRect(Main());
            const LONG width = box.right - box.left, height = box.bottom - box.top;
            EXPECT_EQ(box.left, std::clamp((main.left + main.right) / 2 - width / 2, work.left, work.right - width))
                << row.name;
            EXPECT_EQ(box.top, std::clamp((main.top + main.bottom) / 2 - height / 2, work.top, work.bottom - height))
                << row.name;
            PressKey(VK_ESCAPE);
        }).WaitFor("the about box gone", [] { return FindAbout() == nullptr; });
    }
    driver.Do("close", [this] { ::PostMessageA(Main(), WM_COMMAND, IDCANCEL, 0); });
    Run(driver);
}

TEST_F(AboutBoxTest, F1AsksForTheAboutBoxsTopicAndAFailureIsReportedOverIt) {
    HWND about = nullptr;
    Driver driver;
    driver.Do("open the about box", [this] { ::PostMessageA(Main(), WM_SYSCOMMAND, ID_SYSMENU_ABOUT, 0); })
        .WaitFor("the about box", [&] { return (about = FindAbout()) != nullptr; })
        .Do("F1", [] { PressKey(VK_F1); })
        .Do("check the request", [this] {
            EXPECT_EQ(help.count, 1);
            EXPECT_EQ(help.context, 0x20064u);
            EXPECT_EQ(help.command, static_cast<UINT>(HELP_CONTEXT));
            EXPECT_EQ(help.file, app.HelpFilePath());
            EXPECT_EQ(help.owner, Main());
            helpResult = FALSE;
            PressKey(VK_F1);
        })
        .AnswerBox("Failed to launch help.")
        .Do("close the about box", [] { PressKey(VK_ESCAPE); })
        .WaitFor("the about box gone", [] { return FindAbout() == nullptr; })
        .Do("close", [] { PressKey(VK_ESCAPE); });
    Run(driver);
    ASSERT_EQ(driver.Boxes().size(), 1u);
    EXPECT_EQ(driver.Boxes()[0].owner, about) << "the box belongs to the popup the main window made active";
}

}  // namespace
}  // namespace pollvane
