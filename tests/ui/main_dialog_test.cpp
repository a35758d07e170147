// The main window in this process: its state at start, its field exchange, its commands and keys,
// the help request and the report of errors escaping its handlers.
#include "ui/main_dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "core/chart_link.h"
#include "core/website_code.h"
#include "framework/message_box.h"
#include "storage/file_error.h"
#include "ui/main_window_fixture.h"

namespace pollvane {
namespace {

using testkit::BoxIcon;
using testkit::Driver;
using testkit::NameOf;
using testkit::PressKey;
using MainWindow = testkit::MainWindowTest;

constexpr char kNoInteger[] = "Please enter an integer.";
constexpr char kDefaultLink[] =
    "http://quickchart.io/chart?chs=600x200&cht=p3&chtt=This+is+a+question?&chd=t:5,15,25,40,15"
    "&chl=Option+1+was+selected+(5%)|Option+2+was+selected+(15%)|Option+3+was+selected+(25%)"
    "|Option+4+was+selected+(40%)|Option+5+was+selected+(15%)";

// Holds a modifier key down for the thread's key state, as the modal loop reads it.
void HoldKey(int key, bool down) {
    BYTE keys[256];
    ::GetKeyboardState(keys);
    keys[key] = down ? 0x80 : 0;
    ::SetKeyboardState(keys);
}

RECT WindowRect(HWND window) {
    RECT rect;
    ::GetWindowRect(window, &rect);
    return rect;
}

struct ControlRow {
    int id;  // -1: none
    const char* className;
    const char* text;  // nullptr: not a text to compare (the picture)
};

// Template order, which is creation order and so the order of the child windows.
const ControlRow kControls[] = {
    {IDOK, "Button", "Close"},
    {IDC_QUESTION, "Edit", "This is a question?"},
    {IDC_ANSWER1, "Edit", "Option 1 was selected"},
    {IDC_ANSWER2, "Edit", "Option 2 was selected"},
    {IDC_ANSWER3, "Edit", "Option 3 was selected"},
    {IDC_ANSWER4, "Edit", "Option 4 was selected"},
    {IDC_ANSWER5, "Edit", "Option 5 was selected"},
    {IDC_LINK_STRING, "Edit", ""},
    {IDC_PERCENT1, "Edit", "5"},
    {IDC_PERCENT2, "Edit", "15"},
    {IDC_PERCENT3, "Edit", "25"},
    {IDC_PERCENT4, "Edit", "40"},
    {IDC_PERCENT5, "Edit", "15"},
    {IDC_CREATE_LINKS, "Button", "CREATE LINKS"},
    {IDC_WEBSITE_STRING, "Edit", ""},
    {-1, "Static", "Link String (e.g. to put into browser address line)"},
    {-1, "Static", "Website String (e.g. to put into a website's html code)"},
    {IDC_SIZE_X, "Edit", "600"},
    {IDC_SIZE_Y, "Edit", "200"},
    {-1, "Static", "Size X (pixels)"},
    {-1, "Static", "Size Y (pixels)"},
    {IDC_LOAD, "Button", "Load..."},
    {IDC_SAVE, "Button", "Save"},
    {IDC_SHOW_IN_BROWSER, "Button", "Show in Browser"},
    {-1, "Static", nullptr},
    {-1, "Static",
     "Create links or website code for your survey results' pie charts. Use a maximum of 5 survey results. "
     "Leave the answer empty (and put '0' into the % field) to use less. Copy and paste the created lines "
     "into your browser or website."},
    {-1, "Static", "The survey question"},
    {-1, "Static", "The answers"},
    {-1, "Static", "[%]"},
    {-1, "Button", "Chart graphic size"},
    {-1, "Button", "Data storage"},
    {-1, "Static", "Using the free google service at http://quickchart.io/chart"},
};

TEST_F(MainWindow, StartsWithEveryControlShowingTheDefaultSurveyAndCloseFocused) {
    Driver driver;
    driver.Do("check the controls", [&] {
        std::size_t index = 0;
        for (HWND child = ::GetWindow(Main(), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT), ++index) {
            ASSERT_LT(index, std::size(kControls));
            const auto& row = kControls[index];
            char className[32] = "";
            ::GetClassNameA(child, className, sizeof className);
            EXPECT_EQ(::GetDlgCtrlID(child) & 0xFFFF, row.id & 0xFFFF) << "control " << index + 1;
            EXPECT_STRCASEEQ(className, row.className) << "control " << index + 1;
            if (row.text) {
                EXPECT_EQ(testkit::TextOf(child), row.text) << "control " << index + 1;
            }
        }
        EXPECT_EQ(index, std::size(kControls));
    }).Do("check the window", [&] {
        EXPECT_EQ(testkit::TextOf(Main()), "Pollvane");
        EXPECT_EQ(::GetFocus(), Item(IDOK));
        EXPECT_EQ(LOWORD(::SendMessageA(Main(), DM_GETDEFID, 0, 0)), IDOK);
        EXPECT_EQ(Window().Survey().linkString, "");
        EXPECT_EQ(Window().Survey().websiteString, "");
        for (int id : testkit::kExchangeOrder)
            EXPECT_EQ(Text(id), testkit::FieldText(SurveyRecord{}, id)) << "control " << id;

        RECT units = {0, 0, 448, 396}, client;
        ::MapDialogRect(Main(), &units);
        ::GetClientRect(Main(), &client);
        EXPECT_EQ(client.right, units.right);
        EXPECT_EQ(client.bottom, units.bottom);

        RECT work;
        ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        const RECT frame = WindowRect(Main());
        EXPECT_LE(std::abs((frame.left + frame.right) - (work.left + work.right)), 1) << "centred";
        EXPECT_LE(std::abs((frame.top + frame.bottom) - (work.top + work.bottom)), 1) << "centred";
    }).Do("check the icons and the picture", [&] {
        HICON icon = ::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_APP));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageA(Main(), WM_GETICON, ICON_BIG, 0)), icon);
        EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageA(Main(), WM_GETICON, ICON_SMALL, 0)), icon);
        EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageA(Main(), WM_QUERYDRAGICON, 0, 0)), icon) << "drag image";

        HWND picture = ::GetWindow(Item(IDC_SHOW_IN_BROWSER), GW_HWNDNEXT);
        auto bitmap = reinterpret_cast<HBITMAP>(::SendMessageA(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
        BITMAP info{};
        ASSERT_TRUE(::GetObjectA(bitmap, sizeof info, &info));
        EXPECT_EQ(info.bmWidth, 298);
        EXPECT_EQ(info.bmHeight, 106);
    }).Do("check the system menu", [&] {
        HMENU menu = ::GetSystemMenu(Main(), FALSE);
        const int count = ::GetMenuItemCount(menu);
        ASSERT_GE(count, 2);
        EXPECT_EQ(::GetMenuState(menu, static_cast<UINT>(count - 2), MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
        EXPECT_EQ(::GetMenuItemID(menu, count - 1), static_cast<UINT>(ID_SYSMENU_ABOUT));
        EXPECT_EQ(::GetMenuState(menu, ID_SYSMENU_ABOUT, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED | MF_CHECKED), 0u);
        char text[64] = "";
        ::GetMenuStringA(menu, ID_SYSMENU_ABOUT, text, sizeof text, MF_BYCOMMAND);
        EXPECT_STREQ(text, "&Info \xFC" "ber Pollvane...");

        // The chart picture entry comes just before, in a group of its own.
        ASSERT_GE(count, 4);
        EXPECT_EQ(::GetMenuState(menu, static_cast<UINT>(count - 4), MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
        EXPECT_EQ(::GetMenuItemID(menu, count - 3), static_cast<UINT>(ID_SYSMENU_CHART_PICTURE));
        EXPECT_EQ(::GetMenuState(menu, ID_SYSMENU_CHART_PICTURE, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED | MF_CHECKED),
                  0u);
        ::GetMenuStringA(menu, ID_SYSMENU_CHART_PICTURE, text, sizeof text, MF_BYCOMMAND);
        EXPECT_STREQ(text, "Chart &Picture...");
    }).Do("close", [&] { PressKey(VK_ESCAPE); });
    Run(driver);
}

TEST_F(MainWindow, TabVisitsTheTabStopsInTemplateOrderSelectingFieldTexts) {
    const int order[] = {IDC_QUESTION, IDC_ANSWER1, IDC_ANSWER2, IDC_ANSWER3, IDC_ANSWER4, IDC_ANSWER5,
                         IDC_LINK_STRING, IDC_PERCENT1, IDC_PERCENT2, IDC_PERCENT3, IDC_PERCENT4, IDC_PERCENT5,
                         IDC_CREATE_LINKS, IDC_WEBSITE_STRING, IDC_SIZE_X, IDC_SIZE_Y, IDC_LOAD, IDC_SAVE,
                         IDC_SHOW_IN_BROWSER, IDOK};
    Driver driver;
    for (int id : order) {
        driver.Do("Tab", [] { PressKey(VK_TAB); }).Do("check the focus", [this, id] {
            EXPECT_EQ(::GetDlgCtrlID(::GetFocus()), id);
            if (id == IDC_QUESTION) {
                DWORD start = 1, end = 0;
                ::SendMessageA(Item(id), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
                EXPECT_EQ(start, 0u);
                EXPECT_EQ(end, Text(id).size()) << "all of the question selected";
            }
        });
    }
    driver.Do("Shift+Tab", [] {
        HoldKey(VK_SHIFT, true);
        PressKey(VK_TAB);
    }).Do("check the focus went back round", [] {
        HoldKey(VK_SHIFT, false);
        EXPECT_EQ(::GetDlgCtrlID(::GetFocus()), IDC_SHOW_IN_BROWSER);
    }).Do("close", [] { PressKey(VK_ESCAPE); });
    Run(driver);
}

struct TypingCase {
    int id;
    char typed;
    bool accepted;
};

TEST_F(MainWindow, NumberFieldsRefuseTypedNonDigits) {
    const TypingCase cases[] = {
        {IDC_PERCENT1, 'a', false}, {IDC_PERCENT1, '-', false}, {IDC_PERCENT1, '7', true},
        {IDC_SIZE_Y, 'x', false},   {IDC_SIZE_Y, '0', true},    {IDC_ANSWER1, 'a', true},
        {IDC_QUESTION, '-', true},
    };
    Driver driver;
    for (const auto& row : cases) {
        driver.Do(std::string("type ") + row.typed, [this, row] {
            Set(row.id, "");
            ::SendMessageA(Item(row.id), WM_CHAR, static_cast<WPARAM>(row.typed), 1);
            EXPECT_EQ(Text(row.id), row.accepted ? std::string(1, row.typed) : "") << row.id << " " << row.typed;
        });
    }
    driver.Do("close", [] { PressKey(VK_ESCAPE); });
    Run(driver);
}

// New texts for the fifteen bound controls, in exchange order, and the record they make.
const std::array<std::string, 15> kTyped = {"Q?", "a1", "a2", "a3", "a4", "a5", "1", "2", "3", "4", "5",
                                            "typed link", "typed code", "7", "8"};

TEST_F(MainWindow, ExchangesToTheRecordInExchangeOrderUpToTheFirstBadNumber) {
    const int failing[] = {0, IDC_PERCENT1, IDC_PERCENT3, IDC_PERCENT5, IDC_SIZE_X, IDC_SIZE_Y};
    Driver driver;
    for (int bad : failing) {
        driver.Do("exchange with control " + std::to_string(bad) + " bad", [this, bad] {
            SurveyRecord before;
            before.linkString = "old link";
            before.websiteString = "old code";
            Window().Survey() = before;
            for (std::size_t i = 0; i < kTyped.size(); ++i)
                Set(testkit::kExchangeOrder[i], testkit::kExchangeOrder[i] == bad ? "" : kTyped[i]);

            EXPECT_EQ(Window().ExchangeFields(framework::Direction::ToRecord), bad == 0);
            bool reached = false;  // the failing step and every later one keep their values
            for (std::size_t i = 0; i < kTyped.size(); ++i) {
                const int id = testkit::kExchangeOrder[i];
                reached = reached || id == bad;
                EXPECT_EQ(testkit::FieldText(Window().Survey(), id),
                          reached ? testkit::FieldText(before, id) : kTyped[i])
                    << "control " << id << ", failing " << bad;
                EXPECT_EQ(Text(id), id == bad ? "" : kTyped[i]) << "controls keep their texts";
            }
            if (bad) {
                EXPECT_EQ(::GetFocus(), Item(bad));
            }
        });
        if (bad) driver.AnswerBox(kNoInteger);
    }
    driver.Do("two bad numbers", [this] {
        Set(IDC_PERCENT2, "x");
        Set(IDC_SIZE_Y, "");
        EXPECT_FALSE(Window().ExchangeFields(framework::Direction::ToRecord));
        EXPECT_EQ(::GetFocus(), Item(IDC_PERCENT2));
    }).AnswerBox(kNoInteger).Do("close", [] { PressKey(VK_ESCAPE); });
    Run(driver);
    EXPECT_EQ(driver.Boxes().size(), std::size(failing)) << "one message for the two bad numbers";
    for (const auto& box : driver.Boxes()) {
        EXPECT_EQ(box.caption, POLLVANE_PROGRAM_NAME);
        EXPECT_EQ(NameOf(box.icon), std::string("exclamation"));
    }
}

TEST_F(MainWindow, CreateLinksComposesBothTextsTheSameEachTime) {
    const std::string code = BuildWebsiteCode(kDefaultLink);
    Driver driver;
    for (int click = 1; click <= 2; ++click) {
        driver.Do("click CREATE LINKS", [this] { testkit::PostClick(Main(), IDC_CREATE_LINKS); })
            .Do("check the texts", [this, code] {
                EXPECT_EQ(Text(IDC_LINK_STRING), kDefaultLink);
                EXPECT_EQ(Text(IDC_WEBSITE_STRING), code);
                EXPECT_EQ(Window().Survey().linkString, kDefaultLink);
                EXPECT_EQ(Window().Survey().websiteString, code);
            });
    }
    driver.Do("Enter on CREATE LINKS", [this] {
        Set(IDC_PERCENT1, "+5");
        Set(IDC_SIZE_X, "0600");
        // As Tab moves it, which makes the button the default one while it has the focus.
        ::SendMessageA(Main(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_CREATE_LINKS)), TRUE);
        PressKey(VK_RETURN);
    }).Do("check it composed instead of closing", [this, code] {
        EXPECT_EQ(Text(IDC_LINK_STRING), kDefaultLink);
        EXPECT_EQ(Text(IDC_PERCENT1), "5");
        EXPECT_EQ(Text(IDC_SIZE_X), "600");
        PressKey(VK_ESCAPE);
    });
    EXPECT_EQ(Run(driver), IDCANCEL);
    EXPECT_TRUE(driver.Boxes().empty());
}

TEST_F(MainWindow, CreateLinksWithABadNumberComposesFromTheEarlierValues) {
    Driver driver;
    driver.Do("empty the first percentage and click CREATE LINKS", [this] {
        Set(IDC_QUESTION, "New question");
        Set(IDC_PERCENT1, "");
        Set(IDC_PERCENT2, "99");
        Set(IDC_SIZE_Y, "1");
        testkit::PostClick(Main(), IDC_CREATE_LINKS);
    }).AnswerBox(kNoInteger).Do("check the link and the fields", [this] {
        SurveyRecord expected;
        expected.question = "New question";
        EXPECT_EQ(Text(IDC_LINK_STRING), BuildChartLink(expected));
        EXPECT_EQ(Text(IDC_QUESTION), "New question");
        EXPECT_EQ(Text(IDC_PERCENT1), "5");
        EXPECT_EQ(Text(IDC_PERCENT2), "15");
        EXPECT_EQ(Text(IDC_SIZE_Y), "200");
        EXPECT_EQ(::GetFocus(), Item(IDC_PERCENT1));
    }).Do("close", [] { PressKey(VK_ESCAPE); });
    Run(driver);
}

TEST_F(MainWindow, ShowInBrowserHandsTheFreshLinkToTheShell) {
    Driver driver;
    driver.Do("edit the question and click Show in Browser", [this] {
        Set(IDC_QUESTION, "Is it \"good\"?");
        testkit::PostClick(Main(), IDC_SHOW_IN_BROWSER);
    }).Do("check what the shell got", [this] {
        SurveyRecord expected;
        expected.question = "Is it \"good\"?";
        const std::string link = BuildChartLink(expected);
        EXPECT_EQ(Text(IDC_LINK_STRING), link) << "composed as is";
        EXPECT_EQ(shell.count, 1);
        EXPECT_EQ(shell.verb, "open");
        EXPECT_EQ(shell.file, ShellSafeLink(link));
        EXPECT_NE(shell.file.find("chtt=Is+it+%22good%22?&"), std::string::npos) << shell.file;
        EXPECT_FALSE(shell.parameters);
        EXPECT_FALSE(shell.folder);
        EXPECT_EQ(shell.show, SW_SHOWNORMAL);
        EXPECT_EQ(shell.owner, Main());
    }).Do("empty Size X and click Show in Browser", [this] {
        Set(IDC_SIZE_X, "");
        testkit::PostClick(Main(), IDC_SHOW_IN_BROWSER);
    }).AnswerBox(kNoInteger).Do("check the shell got the link with the earlier size", [this] {
        EXPECT_EQ(shell.count, 2);
        EXPECT_NE(shell.file.find("?chs=600x200&"), std::string::npos) << shell.file;
        EXPECT_EQ(Text(IDC_SIZE_X), "600");
        PressKey(VK_ESCAPE);
    });
    Run(driver);
    EXPECT_EQ(driver.Boxes().size(), 1u) << "the shell's failure is not reported";
}

// A key pressed with the focus in one of the main window's controls.
void KeyIn(HWND main, int controlId, UINT key) {
    ::SetFocus(::GetDlgItem(main, controlId));
    PressKey(key);
}

struct CloseCase {
    const char* name;
    int badField;  // 0: every field valid
    std::function<void(HWND main)> close;
    bool message;
    INT_PTR result;  // 0: stays open
};

TEST_F(MainWindow, ClosesAsTheKeyOrButtonSays) {
    const CloseCase cases[] = {
        {"Close button", 0, [](HWND m) { testkit::PostClick(m, IDOK); }, false, IDOK},
        {"Enter right after start", 0, [](HWND) { PressKey(VK_RETURN); }, false, IDOK},
        {"Enter in the question", 0, [](HWND m) { KeyIn(m, IDC_QUESTION, VK_RETURN); }, false, IDOK},
        {"Enter in the link box", 0, [](HWND m) { KeyIn(m, IDC_LINK_STRING, VK_RETURN); }, false, IDOK},
        {"Escape", 0, [](HWND) { PressKey(VK_ESCAPE); }, false, IDCANCEL},
        {"Escape in the link box", 0, [](HWND m) { KeyIn(m, IDC_LINK_STRING, VK_ESCAPE); }, false, IDCANCEL},
        {"close box", 0, [](HWND m) { ::PostMessageA(m, WM_SYSCOMMAND, SC_CLOSE, 0); }, false, IDCANCEL},
        {"Alt+F4", 0, [](HWND) { ::PostMessageA(::GetFocus(), WM_SYSKEYDOWN, VK_F4, 1 | (KF_ALTDOWN << 16)); },
         false, IDCANCEL},
        {"Close button, bad field", IDC_PERCENT3, [](HWND m) { testkit::PostClick(m, IDOK); }, true, 0},
        {"Enter, bad field", IDC_SIZE_Y, [](HWND) { PressKey(VK_RETURN); }, true, 0},
        {"Escape, bad field", IDC_PERCENT3, [](HWND) { PressKey(VK_ESCAPE); }, false, IDCANCEL},
        {"close box, bad field", IDC_SIZE_X, [](HWND m) { ::PostMessageA(m, WM_SYSCOMMAND, SC_CLOSE, 0); }, false,
         IDCANCEL},
    };
    for (const auto& row : cases) {
        Driver driver;
        driver.Do(row.name, [this, &row] {
            if (row.badField) Set(row.badField, "bad");
            row.close(Main());
        });
        if (row.message) {
            driver.AnswerBox(kNoInteger).Do("check it stayed open", [this, &row] {
                EXPECT_TRUE(::IsWindowVisible(Main())) << row.name;
                EXPECT_EQ(::GetFocus(), Item(row.badField)) << row.name;
                Set(row.badField, "1");
                testkit::PostClick(Main(), IDOK);
            });
        }
        EXPECT_EQ(Run(driver), row.result ? row.result : IDOK) << row.name;
        EXPECT_EQ(driver.Boxes().size(), row.message ? 1u : 0u) << row.name;
    }
}

struct HelpCase {
    const char* name;
    int modifier;  // 0: none
    bool asks;
};

TEST_F(MainWindow, F1AsksForTheMainWindowsTopicOnlyWithoutModifiers) {
    const HelpCase cases[] = {
        {"F1", 0, true},
        {"Shift+F1", VK_SHIFT, false},
        {"Ctrl+F1", VK_CONTROL, false},
        {"Alt+F1", VK_MENU, false},
    };
    Driver driver;
    for (const auto& row : cases) {
        driver.Do(row.name, [this, &row] {
            help = {};
            ::SetFocus(Item(IDC_ANSWER2));
            if (row.modifier) HoldKey(row.modifier, true);
            if (row.modifier == VK_MENU) {
                ::PostMessageA(::GetFocus(), WM_SYSKEYDOWN, VK_F1, 1 | (KF_ALTDOWN << 16));
                ::PostMessageA(::GetFocus(), WM_SYSKEYUP, VK_F1, 1 | (KF_ALTDOWN << 16) | (3u << 30));
            } else {
                PressKey(VK_F1);
            }
        }).Do("check the request", [this, &row] {
            if (row.modifier) HoldKey(row.modifier, false);
            EXPECT_EQ(help.count, row.asks ? 1 : 0) << row.name;
            if (!row.asks) return;
            EXPECT_EQ(help.context, 0x20066u);
            EXPECT_EQ(help.command, static_cast<UINT>(HELP_CONTEXT));
            EXPECT_EQ(help.file, app.HelpFilePath());
            EXPECT_EQ(help.owner, Main());
            EXPECT_TRUE(::IsWindowVisible(Main()));
        });
    }
    driver.Do("F1 with the help engine failing", [this] {
        helpResult = FALSE;
        PressKey(VK_F1);
    }).AnswerBox("Failed to launch help.").Do("close", [] { PressKey(VK_ESCAPE); });
    EXPECT_EQ(Run(driver), IDCANCEL);
    ASSERT_EQ(driver.Boxes().size(), 1u);
    EXPECT_EQ(NameOf(driver.Boxes()[0].icon), std::string("exclamation"));
    EXPECT_EQ(driver.Boxes()[0].caption, POLLVANE_PROGRAM_NAME);
}

struct HandlerErrorCase {
    const char* name;
    std::function<void()> error;
    bool fromButton;
    const char* text;  // nullptr: no box
    BoxIcon icon;
    bool systemModal;
};

TEST_F(MainWindow, ReportsAnErrorEscapingAHandlerAndStaysOpen) {
    const std::string path = "Z:\\surveys\\a.txt";
    const HandlerErrorCase cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, true, "Out of memory.", BoxIcon::Exclamation, true},
        {"disk full", [path] { throw FileError(FileError::Kind::DiskFull, path); }, true,
         "Disk full while accessing Z:\\surveys\\a.txt.", BoxIcon::Stop, false},
        {"failed read", [path] { throw FileError(FileError::Kind::Generic, path); }, true,
         "An unknown error occurred while accessing Z:\\surveys\\a.txt.", BoxIcon::Stop, false},
        {"user already told", [] { throw framework::UserAlreadyTold(); }, true, nullptr, BoxIcon::None, false},
        {"error without a text", [] { throw std::runtime_error(""); }, true, "Internal application error.",
         BoxIcon::Stop, false},
        {"not a std::exception", [] { throw 3; }, true, "Internal application error.", BoxIcon::Stop, false},
        {"error without a text, as a menu command", [] { throw std::runtime_error(""); }, false,
         "Command failed.", BoxIcon::Stop, false},
    };
    for (const auto& row : cases) {
        Driver driver;
        driver.Do(row.name, [this, &row] {
            shellThrows = row.error;
            Set(IDC_QUESTION, "Changed");
            if (row.fromButton) testkit::PostClick(Main(), IDC_SHOW_IN_BROWSER);
            else ::PostMessageA(Main(), WM_COMMAND, MAKEWPARAM(IDC_SHOW_IN_BROWSER, 0), 0);
        });
        if (row.text) driver.AnswerBox(row.text);
        driver.Do("check the window is open and keeps what the command did", [this, &row] {
            EXPECT_EQ(shell.count, 1) << row.name;
            EXPECT_TRUE(::IsWindowVisible(Main()) && ::IsWindowEnabled(Main())) << row.name;
            EXPECT_NE(Text(IDC_LINK_STRING).find("chtt=Changed&"), std::string::npos) << row.name;
            shellThrows = nullptr;
            testkit::PostClick(Main(), IDOK);
        });
        shell = {};
        EXPECT_EQ(Run(driver), IDOK) << row.name << ": the window went on working";
        ASSERT_EQ(driver.Boxes().size(), row.text ? 1u : 0u) << row.name;
        if (!row.text) continue;
        const auto& box = driver.Boxes()[0];
        EXPECT_EQ(NameOf(box.icon), std::string(NameOf(row.icon))) << row.name;
        EXPECT_EQ(box.topmost, row.systemModal) << row.name;
        EXPECT_EQ(box.caption, POLLVANE_PROGRAM_NAME) << row.name;
    }
}

TEST_F(MainWindow, ReportsAFailingHelpRequestAsAFailedCommand) {
    framework::SetHelpEngine([](HWND, LPCSTR, UINT, ULONG_PTR) -> BOOL { throw std::runtime_error(""); });
    Driver driver;
    driver.Do("F1", [] { PressKey(VK_F1); }).AnswerBox("Command failed.").Do("close", [] { PressKey(VK_ESCAPE); });
    EXPECT_EQ(Run(driver), IDCANCEL);
}

// Points this program's import of `function` from `dll` at `replacement`; returns the previous
// address, or null when the program does not import it. The window code is linked into this
// program, so its calls go through this table.
void* ReplaceImport(const char* dll, const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleA(nullptr));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name; ++entry) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++addresses) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            DWORD protection = 0;
            ::VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, PAGE_READWRITE, &protection);
            void* previous = reinterpret_cast<void*>(addresses->u1.Function);
            addresses->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            ::VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, protection, &protection);
            return previous;
        }
    }
    return nullptr;
}

// What the window drew while minimised, in order.
struct MinimisedPaint {
    std::vector<std::string> events;
    int x = 0, y = 0;
    HICON icon = nullptr;
    HWND window = nullptr;
} painted;

using DrawIconFunction = BOOL(WINAPI*)(HDC, int, int, HICON);
DrawIconFunction realDrawIcon = nullptr;

BOOL WINAPI RecordDrawIcon(HDC dc, int x, int y, HICON icon) {
    painted.events.push_back("DrawIcon");
    painted.x = x, painted.y = y, painted.icon = icon;
    return realDrawIcon(dc, x, y, icon);
}

LRESULT CALLBACK RecordSentMessages(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && sent->hwnd == painted.window && sent->message == WM_ICONERASEBKGND)
        painted.events.push_back("WM_ICONERASEBKGND");
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(MainWindow, DrawsTheIconCentredWhileMinimisedAndOnlyThen) {
    realDrawIcon = reinterpret_cast<DrawIconFunction>(
        ReplaceImport("user32.dll", "DrawIcon", reinterpret_cast<void*>(&RecordDrawIcon)));
    ASSERT_NE(realDrawIcon, nullptr) << "the window code no longer calls DrawIcon";
    HHOOK hook = ::SetWindowsHookExA(WH_CALLWNDPROC, &RecordSentMessages, nullptr, ::GetCurrentThreadId());
    painted = {};

    Driver driver;
    driver.Do("paint while open", [this] {
        painted.window = Main();
        ::RedrawWindow(Main(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        EXPECT_TRUE(painted.events.empty()) << "a standard dialog's painting";
        ::ShowWindow(Main(), SW_MINIMIZE);
    }).WaitFor("minimised", [this] { return ::IsIconic(Main()) != FALSE; }).Do("paint while minimised", [this] {
        painted.events.clear();
        ::InvalidateRect(Main(), nullptr, TRUE);
        // A minimised window may have no client area left to invalidate: ask for the paint itself.
        ::SendMessageA(Main(), WM_PAINT, 0, 0);
        RECT client;
        ::GetClientRect(Main(), &client);
        const std::vector<std::string> order = {"WM_ICONERASEBKGND", "DrawIcon"};
        EXPECT_EQ(painted.events, order);
        EXPECT_EQ(painted.icon, ::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_APP)));
        EXPECT_EQ(painted.x, (client.right - ::GetSystemMetrics(SM_CXICON) + 1) / 2) << client.right;
        EXPECT_EQ(painted.y, (client.bottom - ::GetSystemMetrics(SM_CYICON) + 1) / 2) << client.bottom;
        ::ShowWindow(Main(), SW_RESTORE);
        ::PostMessageA(Main(), WM_COMMAND, IDCANCEL, 0);
    });
    Run(driver);
    ::UnhookWindowsHookEx(hook);
    ReplaceImport("user32.dll", "DrawIcon", reinterpret_cast<void*>(realDrawIcon));
}

}  // namespace
}  // namespace pollvane
