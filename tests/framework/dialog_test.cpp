// The dialog base: the modal run and its results, placement, and errors escaping a handler.
#include "framework/dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "framework/gui_driver.h"
#include "framework/message_box.h"
#include "framework/probe_dialog.h"
#include "framework/test_application.h"

namespace pollvane {
namespace {

using testkit::BoxIcon;
using testkit::Driver;
using testkit::NameOf;
using testkit::ProbeDialog;

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override { app.Run(nullptr); }
    testkit::TestApplication app;
};

RECT WorkArea() {
    RECT work;
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

RECT WindowRect(HWND window) {
    RECT rect;
    ::GetWindowRect(window, &rect);
    return rect;
}

struct CloseCase {
    const char* name;
    void (*close)(HWND dialog);
    INT_PTR result;
};

TEST_F(Dialogs, EndTheirModalRunWithTheResultOfTheWayTheyClose) {
    const CloseCase cases[] = {
        {"OK button", [](HWND d) { testkit::PostClick(d, IDOK); }, IDOK},
        {"Enter on the default button", [](HWND) { testkit::PressKey(VK_RETURN); }, IDOK},
        {"Escape", [](HWND) { testkit::PressKey(VK_ESCAPE); }, IDCANCEL},
        {"close box", [](HWND d) { ::PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }, IDCANCEL},
        {"Alt+F4", [](HWND) { ::PostMessageA(::GetFocus(), WM_SYSKEYDOWN, VK_F4, 1 | (KF_ALTDOWN << 16)); }, IDCANCEL},
    };
    for (const auto& row : cases) {
        ProbeDialog dialog;
        Driver driver;
        driver.WaitFor("the dialog shown", [&] { return dialog.Window() && ::IsWindowVisible(dialog.Window()); })
            .Do(row.name, [&] { row.close(dialog.Window()); });
        INT_PTR result = 0;
        driver.Run([&] { result = dialog.RunModal(); });
        EXPECT_EQ(result, row.result) << row.name;
        EXPECT_EQ(dialog.Window(), nullptr) << row.name << ": the window is destroyed";
    }
}

struct FailedCreationCase {
    const char* name;
    int templateId;
    std::function<bool()> init;
};

TEST_F(Dialogs, GiveMinusOneSilentlyWhenTheyCannotBeCreated) {
    const FailedCreationCase cases[] = {
        {"missing template", 4242, nullptr},
        {"initialisation refuses", IDD_ABOUT, [] { return false; }},
        {"initialisation throws", IDD_ABOUT, []() -> bool { throw std::runtime_error("no"); }},
        {"initialisation runs out of memory", IDD_ABOUT, []() -> bool { throw std::bad_alloc(); }},
    };
    for (const auto& row : cases) {
        ProbeDialog dialog(row.templateId);
        dialog.onInit = row.init;
        Driver driver;
        INT_PTR result = 0;
        driver.Run([&] { result = dialog.RunModal(); });
        EXPECT_EQ(result, -1) << row.name;
        EXPECT_TRUE(driver.Boxes().empty()) << row.name;
        EXPECT_TRUE(testkit::ThreadWindows().empty()) << row.name << ": no window is left behind";
    }
}

TEST_F(Dialogs, WithoutOwnerStandCentredOnTheWorkArea) {
    ProbeDialog dialog(IDD_MAIN_DIALOG);
    Driver driver;
    driver.Do("check the place", [&] {
        const RECT work = WorkArea(), box = WindowRect(dialog.Window());
        EXPECT_LE(std::abs((box.left + box.right) - (work.left + work.right)), 1);
        EXPECT_LE(std::abs((box.top + box.bottom) - (work.top + work.bottom)), 1);
        EXPECT_EQ(::GetWindow(dialog.Window(), GW_OWNER), nullptr);
    }).Do("close", [&] { testkit::PressKey(VK_ESCAPE); });
    driver.Run([&] { dialog.RunModal(); });
}

struct PlacementCase {
    const char* name;
    int ownerLeft, ownerTop;  // relative to the work area's top left corner; 600 x 400 pixels
};

TEST_F(Dialogs, StandCentredOverTheirOwnerInsideTheWorkArea) {
    const RECT work = WorkArea();
    const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
    const PlacementCase cases[] = {
        {"owner in the middle", (workWidth - 600) / 2, (workHeight - 400) / 2},
        {"owner at an odd place", 101, 77},
        {"owner out over the left edge", -550, 200},
        {"owner out over the top edge", 300, -390},
        {"owner out over the right edge", workWidth - 50, 200},
        {"owner out over the bottom edge", 300, workHeight - 10},
        {"owner beyond the bottom right corner", workWidth + 200, workHeight + 200},
    };
    for (const auto& row : cases) {
        HWND owner = ::CreateWindowExA(0, "Static", "owner", WS_POPUP | WS_VISIBLE, work.left + row.ownerLeft,
                                       work.top + row.ownerTop, 600, 400, nullptr, nullptr, nullptr, nullptr);
        ProbeDialog dialog(IDD_ABOUT, owner);
        Driver driver;
        driver.Do("check the place", [&] {
            const RECT over = WindowRect(owner), box = WindowRect(dialog.Window());
            const LONG width = box.right - box.left, height = box.bottom - box.top;
            const LONG left = std::clamp((over.left + over.right) / 2 - width / 2, work.left, work.right - width);
            const LONG top = std::clamp((over.top + over.bottom) / 2 - height / 2, work.top, work.bottom - height);
            EXPECT_EQ(box.left, left) << row.name;
            EXPECT_EQ(box.top, top) << row.name;
            EXPECT_EQ(::GetWindow(dialog.Window(), GW_OWNER), owner) << row.name;
            EXPECT_FALSE(::IsWindowEnabled(owner)) << row.name << ": the owner waits for the dialog";
        }).Do("close", [&] { testkit::PressKey(VK_ESCAPE); });
        driver.Run([&] { dialog.RunModal(); });
        EXPECT_TRUE(::IsWindowEnabled(owner)) << row.name;
        ::DestroyWindow(owner);
    }
}

struct AnswerCase {
    const char* name;
    UINT message;
    INT_PTR answer;
};

TEST_F(Dialogs, GiveTheHandlersAnswerTheWayEachMessageTakesIt) {
    // A brush, an order or an item index is the dialog procedure's own return value; every other
    // answer goes through DWLP_MSGRESULT. A zero brush or index would mean "not handled".
    HBRUSH brush = ::GetSysColorBrush(COLOR_WINDOW);
    const INT_PTR brushValue = reinterpret_cast<INT_PTR>(brush);
    const AnswerCase cases[] = {
        {"WM_CTLCOLORDLG", WM_CTLCOLORDLG, brushValue},
        {"WM_CTLCOLORSTATIC", WM_CTLCOLORSTATIC, brushValue},
        {"WM_CTLCOLOREDIT", WM_CTLCOLOREDIT, brushValue},
        {"WM_CTLCOLORBTN", WM_CTLCOLORBTN, brushValue},
        {"WM_CTLCOLORLISTBOX", WM_CTLCOLORLISTBOX, brushValue},
        {"WM_CTLCOLORSCROLLBAR", WM_CTLCOLORSCROLLBAR, brushValue},
        {"WM_CTLCOLORMSGBOX", WM_CTLCOLORMSGBOX, brushValue},
        {"WM_COMPAREITEM, first item after", WM_COMPAREITEM, 1},
        {"WM_COMPAREITEM, first item before", WM_COMPAREITEM, -1},
        {"WM_VKEYTOITEM, item 3", WM_VKEYTOITEM, 3},
        {"WM_VKEYTOITEM, default action", WM_VKEYTOITEM, -1},
        {"WM_CHARTOITEM, no action", WM_CHARTOITEM, -2},
        {"WM_QUERYDRAGICON", WM_QUERYDRAGICON, brushValue},
        {"a message of our own", ProbeDialog::kProbeMessage + 1, 42},
        {"a message of our own, answering 0", ProbeDialog::kProbeMessage + 1, 0},
    };
    for (const auto& row : cases) {
        ProbeDialog dialog;
        dialog.onAnyMessage = [&](UINT message, INT_PTR& result) {
            if (message != row.message) return false;
            result = row.answer;
            return true;
        };
        Driver driver;
        driver.Do(row.name, [&] {
            // Sent as the controls send them: the item pair to compare, or the control's window.
            COMPAREITEMSTRUCT compare{};
            compare.CtlType = ODT_LISTBOX;
            const LPARAM lParam = row.message == WM_COMPAREITEM
                                      ? reinterpret_cast<LPARAM>(&compare)
                                      : reinterpret_cast<LPARAM>(::GetDlgItem(dialog.Window(), IDOK));
            EXPECT_EQ(::SendMessageA(dialog.Window(), row.message, 0, lParam), row.answer) << row.name;
            testkit::PostClick(dialog.Window(), IDOK);
        });
        driver.Run([&] { dialog.RunModal(); });
    }
}

struct DestroyCase {
    const char* name;
    void (*destroy)(HWND dialog, HWND owner);
};

TEST_F(Dialogs, EndTheirRunWhenTheirWindowIsDestroyedByAnyOtherPath) {
    const DestroyCase cases[] = {
        {"DestroyWindow on the dialog", [](HWND dialog, HWND) { ::DestroyWindow(dialog); }},
        {"its owner destroyed", [](HWND, HWND owner) { ::DestroyWindow(owner); }},
    };
    for (const auto& row : cases) {
        HWND owner = ::CreateWindowExA(0, "Static", "owner", WS_POPUP | WS_VISIBLE, 10, 10, 600, 400, nullptr,
                                       nullptr, nullptr, nullptr);
        ProbeDialog dialog(IDD_ABOUT, owner);
        Driver driver;
        driver.WaitFor("the dialog shown", [&] { return dialog.Window() && ::IsWindowVisible(dialog.Window()); })
            .Do(row.name, [&] { row.destroy(dialog.Window(), owner); });
        INT_PTR result = 0;
        driver.Run([&] { result = dialog.RunModal(); });
        EXPECT_EQ(result, IDCANCEL) << row.name;
        EXPECT_EQ(dialog.Window(), nullptr) << row.name;
        if (::IsWindow(owner)) {
            EXPECT_TRUE(::IsWindowEnabled(owner)) << row.name << ": the owner takes input again";
            ::DestroyWindow(owner);
        }
        EXPECT_TRUE(testkit::ThreadWindows().empty()) << row.name;
    }
}

enum class Trigger { ButtonClick, MenuCommand, OtherMessage, Paint };

struct EscapeCase {
    const char* name;
    Trigger trigger;
    std::function<void()> error;
    const char* text;  // nullptr: no box
    BoxIcon icon;
};

void Throw(const char* text) { throw std::runtime_error(text); }

TEST_F(Dialogs, ReportErrorsEscapingAHandlerByMessageAndStayOpen) {
    const EscapeCase cases[] = {
        {"button click, no text", Trigger::ButtonClick, [] { Throw(""); }, "Internal application error.", BoxIcon::Stop},
        {"button click, a text", Trigger::ButtonClick, [] { Throw("It broke."); }, "It broke.", BoxIcon::Stop},
        {"button click, not a std::exception", Trigger::ButtonClick, [] { throw 7; }, "Internal application error.",
         BoxIcon::Stop},
        {"button click, out of memory", Trigger::ButtonClick, [] { throw std::bad_alloc(); }, "Out of memory.",
         BoxIcon::Exclamation},
        {"button click, user already told", Trigger::ButtonClick, [] { throw framework::UserAlreadyTold(); }, nullptr,
         BoxIcon::None},
        {"menu command, no text", Trigger::MenuCommand, [] { Throw(""); }, "Command failed.", BoxIcon::Stop},
        {"menu command, a text", Trigger::MenuCommand, [] { Throw("It broke."); }, "It broke.", BoxIcon::Stop},
        {"other message, no text", Trigger::OtherMessage, [] { Throw(""); }, "Internal application error.",
         BoxIcon::Stop},
        {"other message, user already told", Trigger::OtherMessage, [] { throw framework::UserAlreadyTold(); },
         nullptr, BoxIcon::None},
        {"painting", Trigger::Paint, [] { Throw("paint"); }, nullptr, BoxIcon::None},
    };
    for (const auto& row : cases) {
        ProbeDialog dialog;
        int calls = 0;
        dialog.onCommand = [&] {
            ++calls;
            row.error();
        };
        dialog.onMessage = [&](UINT) {
            ++calls;
            row.error();
        };
        Driver driver;
        driver.Do(row.name, [&] {
            HWND window = dialog.Window();
            switch (row.trigger) {
                case Trigger::ButtonClick:
                    ::SendMessageA(window, WM_COMMAND, MAKEWPARAM(ProbeDialog::kProbeCommand, BN_CLICKED),
                                   reinterpret_cast<LPARAM>(::GetDlgItem(window, IDOK)));
                    break;
                case Trigger::MenuCommand:
                    ::SendMessageA(window, WM_COMMAND, MAKEWPARAM(ProbeDialog::kProbeCommand, 0), 0);
                    break;
                case Trigger::OtherMessage:
                    EXPECT_EQ(::SendMessageA(window, ProbeDialog::kProbeMessage, 0, 0), 0) << row.name;
                    break;
                case Trigger::Paint:
                    ::InvalidateRect(window, nullptr, TRUE);
                    ::UpdateWindow(window);
                    EXPECT_FALSE(::GetUpdateRect(window, nullptr, FALSE)) << row.name << ": marked as painted";
                    break;
            }
        });
        if (row.text) driver.AnswerBox(row.text);
        driver.Do("check that the dialog is still open", [&] {
            EXPECT_TRUE(::IsWindowVisible(dialog.Window())) << row.name;
            EXPECT_GE(calls, 1) << row.name;
            dialog.onMessage = nullptr;
            testkit::PostClick(dialog.Window(), IDOK);
        });
        INT_PTR result = 0;
        driver.Run([&] { result = dialog.RunModal(); });
        EXPECT_EQ(result, IDOK) << row.name << ": the dialog went on working";
        ASSERT_EQ(driver.Boxes().size(), row.text ? 1u : 0u) << row.name;
        if (!row.text) continue;
        EXPECT_EQ(NameOf(driver.Boxes()[0].icon), std::string(NameOf(row.icon))) << row.name;
        EXPECT_EQ(driver.Boxes()[0].caption, POLLVANE_PROGRAM_NAME) << row.name;
    }
}

}  // namespace
}  // namespace pollvane
