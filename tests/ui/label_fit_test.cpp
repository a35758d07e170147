// Every text of the main window and the about box fits its control in the font the dialog really
// got: a label cut short ("Size X" for "Size X (pixels)") means the dialog font's metrics are
// not those of Windows. Under Wine this checks the dialog-font substitution of our prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/main_window_fixture.h"

namespace pollvane {
namespace {

using testkit::Driver;
using testkit::PressKey;
using LabelFitTest = testkit::MainWindowTest;

std::string ClassOf(HWND window) {
    char name[64] = "";
    ::GetClassNameA(window, name, sizeof name);
    return name;
}

// Where a control's text would overflow it, or an empty text when it fits. Labels wrap at word
// breaks as the static control draws them, so a label too narrow shows up as one too many lines;
// button and group box captions stay on one line.
std::string Overflow(HWND control) {
    const std::string text = testkit::TextOf(control);
    const std::string kind = ClassOf(control);
    const LONG style = ::GetWindowLongA(control, GWL_STYLE);
    if (text.empty() || kind == "Edit") return "";
    if (kind == "Static" && ((style & SS_TYPEMASK) == SS_BITMAP || (style & SS_TYPEMASK) == SS_ICON)) return "";

    RECT client;
    ::GetClientRect(control, &client);
    HDC dc = ::GetDC(control);
    const HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageA(control, WM_GETFONT, 0, 0)));
    RECT needed = {0, 0, client.right, 0};
    UINT format = DT_CALCRECT | (kind == "Static" ? DT_WORDBREAK : DT_SINGLELINE);
    if (kind == "Static" && (style & SS_NOPREFIX)) format |= DT_NOPREFIX;
    ::DrawTextA(dc, text.c_str(), -1, &needed, format);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);

    if (needed.right <= client.right && needed.bottom <= client.bottom) return "";
    return "\"" + text + "\" needs " + std::to_string(needed.right) + " x " + std::to_string(needed.bottom) +
           " pixels, its control has " + std::to_string(client.right) + " x " + std::to_string(client.bottom);
}

std::vector<std::string> Overflows(HWND dialog) {
    std::vector<std::string> found;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const std::string overflow = Overflow(child);
        if (!overflow.empty()) found.push_back(overflow);
    }
    return found;
}

HWND FindAbout() {
    for (HWND window : testkit::ThreadWindows()) {
        const auto* dialog = framework::Dialog::FromWindow(window);
        if (dialog && dialog->TemplateId() == IDD_ABOUT) return window;
    }
    return nullptr;
}

TEST_F(LabelFitTest, EveryTextOfTheMainWindowAndTheAboutBoxFitsItsControl) {
    Driver driver;
    driver.Do("main window", [this] { EXPECT_EQ(Overflows(Main()), std::vector<std::string>{}); })
        .Do("open the about box", [this] { ::PostMessageA(Main(), WM_SYSCOMMAND, ID_SYSMENU_ABOUT, 0); })
        .WaitFor("the about box", [] { return FindAbout() != nullptr; })
        .Do("about box", [] { EXPECT_EQ(Overflows(FindAbout()), std::vector<std::string>{}); })
        .Do("close it", [] { PressKey(VK_ESCAPE); })
        .WaitFor("the about box gone", [] { return FindAbout() == nullptr; })
        .Do("close", [] { PressKey(VK_ESCAPE); });
    Run(driver);
}

// The substitution gives the dialog the size it has on Windows with 8 pt Tahoma at 96 dpi:
// 6 x 13 pixels for 4 x 8 dialog units.
TEST_F(LabelFitTest, DialogUnitsAreThoseOfTheWindowsDialogFont) {
    Driver driver;
    driver.Do("measure", [this] {
        RECT unit = {0, 0, 4, 8};
        ::MapDialogRect(Main(), &unit);
        EXPECT_EQ(unit.right, 6);
        EXPECT_EQ(unit.bottom, 13);
    }).Do("close", [] { PressKey(VK_ESCAPE); });
    Run(driver);
}

}  // namespace
}  // namespace pollvane
