// Message boxes in the program's one form, and the last-resort report of escaped errors.
#include "framework/message_box.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "framework/dialog.h"
#include "framework/gui_driver.h"
#include "framework/test_application.h"
#include "storage/file_error.h"
#include "ui/resource_ids.h"

namespace pollvane {
namespace {

using framework::ShowMessage;
using testkit::BoxIcon;
using testkit::Driver;
using testkit::NameOf;

class MessageBoxes : public ::testing::Test {
protected:
    void SetUp() override { app.Run(nullptr); }  // name and help path of this program
    testkit::TestApplication app;
};

struct IconCase {
    const char* name;
    UINT type;
    int answer;  // a button the box has
    BoxIcon icon;
};

TEST_F(MessageBoxes, NameTheirIconByButtonSetUnlessTheCallerDoes) {
    const IconCase cases[] = {
        {"ok", MB_OK, IDOK, BoxIcon::Exclamation},
        {"ok cancel", MB_OKCANCEL, IDCANCEL, BoxIcon::Exclamation},
        {"yes no", MB_YESNO, IDNO, BoxIcon::Exclamation},
        {"yes no cancel", MB_YESNOCANCEL, IDYES, BoxIcon::Exclamation},
        {"retry cancel", MB_RETRYCANCEL, IDRETRY, BoxIcon::None},
        {"abort retry ignore", MB_ABORTRETRYIGNORE, IDIGNORE, BoxIcon::None},
        {"ok with stop", MB_OK | MB_ICONSTOP, IDOK, BoxIcon::Stop},
        {"yes no with question", MB_YESNO | MB_ICONQUESTION, IDYES, BoxIcon::Question},
        {"ok with information", MB_OK | MB_ICONINFORMATION, IDOK, BoxIcon::Information},
        {"retry cancel with exclamation", MB_RETRYCANCEL | MB_ICONEXCLAMATION, IDCANCEL, BoxIcon::Exclamation},
    };
    Driver driver;
    for (const auto& row : cases) driver.AnswerBox(row.name, row.answer);
    std::vector<int> answers;
    driver.Run([&] {
        for (const auto& row : cases) answers.push_back(ShowMessage(row.name, row.type));
    });

    ASSERT_EQ(driver.Boxes().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& box = driver.Boxes()[i];
        EXPECT_EQ(NameOf(box.icon), std::string(NameOf(cases[i].icon))) << cases[i].name;
        EXPECT_EQ(box.caption, POLLVANE_PROGRAM_NAME) << cases[i].name;
        EXPECT_EQ(box.owner, nullptr) << cases[i].name << ": there is no main window";
        EXPECT_FALSE(box.topmost) << cases[i].name;
        EXPECT_EQ(answers[i], cases[i].answer) << cases[i].name;
    }
}

TEST_F(MessageBoxes, ShowTheirTextByteForByte) {
    const std::string text = "Gr\xFC\xDF" "e & 100% \"quoted\"\r\nsecond line";
    Driver driver;
    driver.AnswerBox(text);
    driver.Run([&] { ShowMessage(text); });
}

TEST_F(MessageBoxes, BelongToTheMainWindowOrThePopupItMadeActive) {
    framework::Dialog main(IDD_ABOUT);
    framework::Dialog popup(IDD_ABOUT);
    app.SetMainDialog(&main);
    HWND mainWindow = nullptr, popupWindow = nullptr;
    Driver driver;
    driver
        .Do("a message over the main window", [&] {
            mainWindow = main.Window();
            ShowMessage("over main");
        })
        .WaitFor("the main window disabled under the box", [&] { return !::IsWindowEnabled(main.Window()); })
        .AnswerBox("over main")
        .Do("check that the main window takes input again", [&] { EXPECT_TRUE(::IsWindowEnabled(main.Window())); })
        .Do("a popup over the main window", [&] { popup.RunModal(); })
        .Do("a message while the popup is open", [&] {
            popupWindow = popup.Window();
            ShowMessage("over popup");
        })
        .AnswerBox("over popup")
        .Do("close the popup", [&] { ::PostMessageA(popup.Window(), WM_COMMAND, IDCANCEL, 0); })
        .WaitFor("the popup gone", [&] { return popup.Window() == nullptr; })
        .Do("close the main window", [&] { ::PostMessageA(main.Window(), WM_COMMAND, IDCANCEL, 0); });
    driver.Run([&] { main.RunModal(); });
    app.SetMainDialog(nullptr);

    ASSERT_EQ(driver.Boxes().size(), 2u);
    EXPECT_EQ(driver.Boxes()[0].owner, mainWindow);
    EXPECT_EQ(driver.Boxes()[1].owner, popupWindow);
    EXPECT_NE(popupWindow, nullptr);
}

struct EscapedCase {
    const char* name;
    std::exception_ptr error;
    const char* text;  // nullptr: no box at all
    BoxIcon icon;
    bool systemModal;
};

TEST_F(MessageBoxes, ReportEscapedErrorsByKind) {
    const EscapedCase cases[] = {
        {"out of memory", std::make_exception_ptr(std::bad_alloc()), "Out of memory.", BoxIcon::Exclamation, true},
        {"user already told", std::make_exception_ptr(framework::UserAlreadyTold()), nullptr, BoxIcon::None, false},
        {"error with a text", std::make_exception_ptr(std::runtime_error("The disk is on fire.")),
         "The disk is on fire.", BoxIcon::Stop, false},
        {"file error", std::make_exception_ptr(FileError(FileError::Kind::Generic, "Z:\\s\\a.txt")),
         "An unknown error occurred while accessing Z:\\s\\a.txt.", BoxIcon::Stop, false},
        {"error without a text", std::make_exception_ptr(std::runtime_error("")), "The fallback.", BoxIcon::Stop, false},
        {"not a std::exception", std::make_exception_ptr(42), "The fallback.", BoxIcon::Stop, false},
    };
    for (const auto& row : cases) {
        Driver driver;
        if (row.text) driver.AnswerBox(row.text);
        driver.Run([&] { framework::ReportEscapedError(row.error, "The fallback."); });
        if (!row.text) {
            EXPECT_TRUE(driver.Boxes().empty()) << row.name;
            continue;
        }
        ASSERT_EQ(driver.Boxes().size(), 1u) << row.name;
        const auto& box = driver.Boxes()[0];
        EXPECT_EQ(NameOf(box.icon), std::string(NameOf(row.icon))) << row.name;
        EXPECT_EQ(box.topmost, row.systemModal) << row.name;
        EXPECT_EQ(box.caption, POLLVANE_PROGRAM_NAME) << row.name;
    }
}

}  // namespace
}  // namespace pollvane
