// The two wrapping link boxes of the real main window, at their real widths and in the font they
// really get, take any Windows-1252 text: Wine 8's text layout must never be led into its
// out-of-bounds read. ctest runs these twice: with the tests' dialog font (FreeSans), and with
// the face Wine falls back to for the dialog font where Tahoma is missing (Liberation Sans),
// which has the fault; tests/ui/with_wine_fallback_dialog_font.sh sets the second up and says so
// through POLLVANE_UNSAFE_DIALOG_FONT.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "framework/edit_fonts.h"
#include "ui/main_window_fixture.h"

namespace pollvane {
namespace {

using testkit::Driver;
using testkit::PressKey;
using MainWindow = testkit::MainWindowTest;

constexpr int kLinkBoxes[] = {IDC_LINK_STRING, IDC_WEBSITE_STRING};

bool FontAttaches(HFONT font) {
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ before = ::SelectObject(dc, font);
    const bool attaches = framework::AttachesAnsiGlyphsToMarks(dc);
    ::SelectObject(dc, before);
    ::DeleteDC(dc);
    return attaches;
}

HFONT FontOf(HWND window) { return reinterpret_cast<HFONT>(::SendMessageA(window, WM_GETFONT, 0, 0)); }

// A text of Windows-1252 bytes (no NUL) where the bytes Wine's layout stumbles over are common:
// dense runs of 0x80-0x9F (the spacing circumflex and small tilde among them), control bytes,
// digits and punctuation that start a new run of text before them, and spaces to wrap at.
std::string RandomText(std::mt19937& random) {
    std::uniform_int_distribution<int> length(1, 150), kind(0, 9), run(2, 12);
    auto in = [&](int low, int high) { return static_cast<char>(std::uniform_int_distribution<int>(low, high)(random)); };
    std::string text;
    const int size = length(random);
    while (static_cast<int>(text.size()) < size) {
        switch (kind(random)) {
            case 0: case 1: case 2: {  // a dense run of the range
                for (int i = run(random); i > 0; --i) text += in(0x80, 0x9F);
                break;
            }
            case 3: text += in(0x01, 0x1F); break;
            case 4: text += in(0x21, 0x40); break;  // punctuation and digits
            case 5: text += ' '; break;
            case 6: text += in(0xA0, 0xFF); break;
            case 7: text += in('0', '9'); text += in(0x80, 0x9F); break;
            default: text += in(0x20, 0x7E); break;
        }
    }
    return text;
}

// Where the layout reads outside its memory, the text that led it there is the one thing worth
// knowing; the process cannot go on.
const std::string* textBeingSet = nullptr;

LONG CALLBACK ReportAccessViolation(EXCEPTION_POINTERS* exception) {
    if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || !textBeingSet)
        return EXCEPTION_CONTINUE_SEARCH;
    std::fprintf(stderr, "access violation at %p while laying out the text (hex):",
                 exception->ExceptionRecord->ExceptionAddress);
    for (unsigned char byte : *textBeingSet) std::fprintf(stderr, " %02x", byte);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    ::ExitProcess(EXCEPTION_ACCESS_VIOLATION);
}

// Reports an access violation while it lives.
class AccessViolationReport {
public:
    AccessViolationReport() : handler_(::AddVectoredExceptionHandler(1, &ReportAccessViolation)) {}
    ~AccessViolationReport() {
        textBeingSet = nullptr;
        ::RemoveVectoredExceptionHandler(handler_);
    }
    AccessViolationReport(const AccessViolationReport&) = delete;
    AccessViolationReport& operator=(const AccessViolationReport&) = delete;

private:
    PVOID handler_;
};

TEST_F(MainWindow, LinkBoxesHaveAFontThatWineLaysOutSafely) {
    const bool unsafeDialogFont = std::getenv("POLLVANE_UNSAFE_DIALOG_FONT") != nullptr;
    Driver driver;
    driver.Do("check the fonts", [&] {
        const HFONT dialogFont = FontOf(Main());
        ASSERT_EQ(FontAttaches(dialogFont), unsafeDialogFont) << "the run's dialog font is not the one it sets up";
        for (int id : kLinkBoxes) {
            EXPECT_FALSE(FontAttaches(FontOf(Item(id)))) << "box " << id;
            // Only where needed: a safe dialog font stays.
            if (!unsafeDialogFont) {
                EXPECT_EQ(FontOf(Item(id)), dialogFont) << "box " << id;
            }
        }
        PressKey(VK_ESCAPE);
    });
    EXPECT_EQ(Run(driver), IDCANCEL);
}

TEST_F(MainWindow, LinkBoxesTakeRandomWindows1252Texts) {
    std::mt19937 random(20);  // fixed: a failure repeats
    Driver driver(60000);
    driver.Do("set the texts", [&] {
        AccessViolationReport report;
        // Hidden, the boxes keep their widths and lay out every text as before, but Wine no longer
        // updates their scroll bars on the display each time, which is most of its time here.
        ::ShowWindow(Main(), SW_HIDE);
        // The boxes take turns: they are alike in width and font, and Wine takes some milliseconds
        // for each text.
        for (int i = 0; i < 1000; ++i) {
            const std::string text = RandomText(random);
            const int box = kLinkBoxes[i % 2];
            textBeingSet = &text;
            ::SetWindowTextA(Item(box), text.c_str());
            textBeingSet = nullptr;
            ASSERT_EQ(Text(box), text) << "text " << i;
        }
    }).Do("close", [this] {
        ::PostMessageA(Main(), WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(Run(driver), IDCANCEL);
}

}  // namespace
}  // namespace pollvane
