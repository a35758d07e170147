// The chart picture dialog in this process, for what cannot be caused from outside: the mouse
// wheel in the small steps of a precision touchpad, a painter that fails while the picture
// scrolls, and a clipboard that refuses a format.
#include "ui/chart_picture_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart/layout.h"
#include "framework/gui_driver.h"
#include "framework/test_application.h"
#include "ui/clipboard.h"

namespace pollvane {
namespace {

using testkit::Driver;

class ChartPictureDialogTest : public ::testing::Test {
protected:
    void SetUp() override { app.Run(nullptr); }
    testkit::TestApplication app;
};

// A picture larger than Xvfb's screen, so that the view scrolls both ways.
SurveyRecord LargeSurvey() {
    SurveyRecord survey;
    survey.sizeX = 4000;
    survey.sizeY = 3000;
    return survey;
}

HWND ViewOf(const ChartPictureDialog& dialog) { return ::GetDlgItem(dialog.Window(), IDC_CHART_PICTURE); }

void SendWheel(HWND view, int delta) {
    ::SendMessageA(view, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))), MAKELPARAM(100, 100));
}

struct WheelCase {
    const char* name;
    std::vector<int> deltas;  // negative: towards the user, down the picture
    int top;                  // the vertical scroll position after them
};

// A notch (120) scrolls three lines of 16 pixels; a third of a notch one line. What is short of a
// line waits for the next piece, unless the wheel turns the other way.
TEST_F(ChartPictureDialogTest, WheelPiecesSmallerThanANotchAddUp) {
    const WheelCase cases[] = {
        {"one notch", {-120}, 48},
        {"a notch in four pieces", {-30, -30, -30, -30}, 48},
        {"a notch and a half in pieces of 20", {-20, -20, -20, -20, -20, -20, -20, -20, -20}, 64},
        {"a third of a notch", {-40}, 16},
        {"a quarter of a notch", {-30}, 0},
        {"down and back up by pieces", {-120, -120, 30, 30, 30, 30}, 48},
        {"a turn the other way drops what was left", {-90, 40}, 16},
    };
    for (const auto& row : cases) {
        ChartPictureDialog dialog(LargeSurvey());
        Driver driver;
        driver.WaitFor("the dialog shown", [&] { return dialog.Window() && ::IsWindowVisible(dialog.Window()); })
            .Do(row.name, [&] {
                HWND view = ViewOf(dialog);
                for (const int delta : row.deltas) SendWheel(view, delta);
                EXPECT_EQ(::GetScrollPos(view, SB_VERT), row.top) << row.name;
                EXPECT_EQ(::GetScrollPos(view, SB_HORZ), 0) << row.name;
                testkit::PostClick(dialog.Window(), IDOK);
            });
        driver.Run([&] { dialog.RunModal(); });
    }
}

// The painter fails on a text it cannot make a font for (a negative size, which no layout makes)
// whose box covers the bottom fifth of the picture: it is drawn only when that part comes into
// view, and stays in view while the view scrolls a few lines from the bottom.
chart::Scene SceneFailingAtTheBottom() {
    chart::Scene scene = chart::LayOutChart(LargeSurvey());
    chart::Text text;
    text.text = "unpaintable";
    text.x = text.left = 100;
    text.right = 300;
    text.baseline = 2980;
    text.top = 2400;
    text.bottom = 2990;
    text.size = -12;
    scene.items.emplace_back(text);
    return scene;
}

// A failure is told once, however many scroll messages come while it lasts (a dragged thumb
// sends dozens, and more arrive while the box is open); the next success ends it, and a later
// failure is told again.
TEST_F(ChartPictureDialogTest, APainterFailureWhileScrollingIsToldOncePerEpisode) {
    ChartPictureDialog dialog(LargeSurvey());
    const chart::Scene failing = SceneFailingAtTheBottom();
    ChartPictureDialog::ShownPart shown;
    shown.scene = &failing;
    LONG_PTR own = 0;
    const auto scroll = [&](WORD request, int times = 1) {
        for (int i = 0; i < times; ++i) ::SendMessageA(ViewOf(dialog), WM_VSCROLL, MAKEWPARAM(request, 0), 0);
    };
    std::string told;
    Driver driver;
    driver.WaitFor("the dialog shown", [&] { return dialog.Window() && ::IsWindowVisible(dialog.Window()); })
        .Do("the view shows the failing scene", [&] {
            own = ::SetWindowLongPtrA(ViewOf(dialog), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&shown));
            scroll(SB_LINEDOWN);
            EXPECT_TRUE(driver.Boxes().empty()) << "the top of it paints";
        })
        .Do("scroll to the bottom", [&] { scroll(SB_BOTTOM); })  // the box opens in here
        .WaitFor("the box", [&] { return !driver.Boxes().empty() && driver.Boxes()[0].described; })
        .Do("more scrolling while the box is open", [&] {
            scroll(SB_LINEUP, 5);
            scroll(SB_BOTTOM, 3);
            scroll(SB_LINEUP, 2);
            told = driver.Boxes()[0].text;
        })
        .AnswerBox("The chart picture could not be drawn: making a font failed.")
        .Do("still failing after the box", [&] { scroll(SB_LINEDOWN, 4); })
        .Do("back to the top, which paints", [&] { scroll(SB_TOP); })
        .Do("to the bottom again", [&] { scroll(SB_BOTTOM); })
        .AnswerBox("The chart picture could not be drawn: making a font failed.")
        .Do("close", [&] {
            ::SetWindowLongPtrA(ViewOf(dialog), GWLP_USERDATA, own);
            testkit::PostClick(dialog.Window(), IDOK);
        });
    driver.Run([&] { dialog.RunModal(); });
    EXPECT_EQ(driver.Boxes().size(), 2u) << "the first box said: " << told;
}

// What the clipboard holds afterwards, format by format.
std::vector<UINT> ClipboardFormats(HWND owner) {
    std::vector<UINT> formats;
    if (!::OpenClipboard(owner)) return {0xFFFFFFFF};
    for (UINT format = ::EnumClipboardFormats(0); format != 0; format = ::EnumClipboardFormats(format))
        formats.push_back(format);
    ::CloseClipboard();
    return formats;
}

struct ClipboardCase {
    const char* name;
    std::vector<ClipboardFormat> formats;
    std::string failure;  // the start of what is told, or empty
    std::vector<UINT> held;
};

// Copy's clipboard step: all formats or none, and a failure says which format and why. A format
// number of 0 stands for any format the clipboard refuses.
TEST(ReplaceClipboard, PutsEveryFormatOrLeavesTheClipboardEmpty) {
    const UINT png = ::RegisterClipboardFormatA("PNG");
    const ClipboardCase cases[] = {
        {"both taken", {{CF_DIB, "bitmap bytes", "bitmap"}, {png, "png bytes", "PNG picture"}}, "", {CF_DIB, png}},
        {"the second refused", {{CF_DIB, "bitmap bytes", "bitmap"}, {0, "png bytes", "PNG picture"}},
         "the clipboard did not take the PNG picture (error ", {}},
        {"the first refused", {{0, "bitmap bytes", "bitmap"}, {png, "png bytes", "PNG picture"}},
         "the clipboard did not take the bitmap (error ", {}},
    };
    HWND owner = ::CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    for (const auto& row : cases) {
        // Something older on the clipboard, which must not survive beside half of the new.
        ASSERT_TRUE(::OpenClipboard(owner));
        ASSERT_EQ(ReplaceClipboard({{CF_TEXT, std::string_view("older", 6), "text"}}), "");
        ::CloseClipboard();

        ASSERT_TRUE(::OpenClipboard(owner));
        const std::string failure = ReplaceClipboard(row.formats);
        ::CloseClipboard();
        if (row.failure.empty()) EXPECT_EQ(failure, "") << row.name;
        else EXPECT_EQ(failure.substr(0, row.failure.size()), row.failure) << row.name << ": " << failure;
        std::vector<UINT> held = ClipboardFormats(owner);
        // The system adds formats it can convert to (a DIB gives a bitmap and others): only ours count.
        std::vector<UINT> ours;
        for (const UINT format : held)
            if (format == CF_DIB || format == png || format == CF_TEXT) ours.push_back(format);
        EXPECT_EQ(ours, row.held) << row.name;
    }
    ::DestroyWindow(owner);
}

}  // namespace
}  // namespace pollvane
