// The chart picture dialog of the real Pollvane.exe, opened through the system menu command: its
// size, Save As through the real file dialog, Copy read back from the clipboard, and its faults.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <variant>

#include "chart/dib_probe.h"
#include "chart/layout.h"
#include "e2e/pollvane_process.h"

namespace pollvane::e2e {
namespace {

constexpr char kPictureCaption[] = "Chart Picture";

HWND OpenPicture(Pollvane& app) {
    ::PostMessageA(app.MainWindow(), WM_SYSCOMMAND, ID_SYSMENU_CHART_PICTURE, 0);
    return app.WaitForWindow(kPictureCaption);
}

void WaitUntilClosed(Pollvane& app, HWND picture) {
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(picture); })) << "the picture dialog stayed open";
    EXPECT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(app.MainWindow()) != FALSE; }));
}

void ClosePicture(Pollvane& app, HWND picture) {
    ::PostMessageA(::GetDlgItem(picture, IDOK), BM_CLICK, 0, 0);
    WaitUntilClosed(app, picture);
}

SIZE ClientSize(HWND window) {
    RECT client{};
    ::GetClientRect(window, &client);
    return {client.right, client.bottom};
}

RECT WorkArea() {
    RECT work;
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

// The survey the main window shows, as the layout sees it.
SurveyRecord SurveyOf(const Pollvane& app) {
    SurveyRecord survey;
    survey.question = app.Text(IDC_QUESTION);
    const int answers[] = {IDC_ANSWER1, IDC_ANSWER2, IDC_ANSWER3, IDC_ANSWER4, IDC_ANSWER5};
    const int percents[] = {IDC_PERCENT1, IDC_PERCENT2, IDC_PERCENT3, IDC_PERCENT4, IDC_PERCENT5};
    for (int slot = 0; slot < 5; ++slot) {
        survey.answers[slot] = app.Text(answers[slot]);
        survey.percents[slot] = std::stoi(app.Text(percents[slot]));
    }
    survey.sizeX = std::stoi(app.Text(IDC_SIZE_X));
    survey.sizeY = std::stoi(app.Text(IDC_SIZE_Y));
    return survey;
}

// A point well inside the top of each slice, in slot order, from the layout of `survey`.
std::vector<std::pair<chart::Point, chart::Colour>> SliceProbes(const SurveyRecord& survey) {
    std::vector<std::pair<chart::Point, chart::Colour>> probes;
    const chart::Scene scene = chart::LayOutChart(survey);
    for (const chart::Colour colour : chart::kSliceColours) {
        for (const chart::Item& item : scene.items) {
            const auto* shape = std::get_if<chart::Shape>(&item);
            if (!shape || shape->fill.gradient || !(shape->fill.colour == colour) || shape->path.size() < 2 ||
                shape->path[1].kind != chart::PathStep::Kind::Arc)
                continue;
            const chart::PathStep& arc = shape->path[1];
            const double mid = (arc.startAngle + arc.endAngle) / 2;
            probes.push_back({{arc.cx + 0.6 * arc.rx * std::cos(mid), arc.cy + 0.6 * arc.ry * std::sin(mid)}, colour});
        }
    }
    return probes;
}

void ExpectSliceColours(const std::string& dib, const SurveyRecord& survey) {
    const auto probes = SliceProbes(survey);
    EXPECT_EQ(probes.size(), 5u);
    for (const auto& [point, colour] : probes) {
        const chart::Colour seen =
            testkit::DibPixel(dib, static_cast<int>(point.x), static_cast<int>(point.y));
        EXPECT_TRUE(seen == colour) << "at " << point.x << "," << point.y << ": " << int(seen.r) << " "
                                    << int(seen.g) << " " << int(seen.b);
    }
}

enum class PictureClose { CloseButton, Escape, CloseBox };

struct OpenCase {
    const char* name;
    const char* sizeX;
    const char* sizeY;
    PictureClose close;
};

class PictureDialog : public testing::TestWithParam<OpenCase> {};

TEST_P(PictureDialog, ComposesTheLinksThenShowsThePictureAtItsOwnSize) {
    const auto& row = GetParam();
    Pollvane app;
    app.SetText(IDC_QUESTION, "Edited, not yet composed");
    app.SetText(IDC_SIZE_X, row.sizeX);
    app.SetText(IDC_SIZE_Y, row.sizeY);
    HWND picture = OpenPicture(app);

    EXPECT_NE(app.Text(IDC_LINK_STRING).find("chtt=Edited,+not+yet+composed"), std::string::npos)
        << "CREATE LINKS ran first: " << app.Text(IDC_LINK_STRING);
    EXPECT_NE(app.Text(IDC_WEBSITE_STRING), "");
    const Fields before = app.ReadFields();
    EXPECT_FALSE(::IsWindowEnabled(app.MainWindow())) << "the main window takes no input meanwhile";
    EXPECT_EQ(::GetWindow(picture, GW_OWNER), app.MainWindow());

    HWND view = ::GetDlgItem(picture, IDC_CHART_PICTURE);
    ASSERT_NE(view, nullptr);
    const SIZE size = ClientSize(view);
    EXPECT_EQ(size.cx, std::stoi(row.sizeX)) << "not scaled";
    EXPECT_EQ(size.cy, std::stoi(row.sizeY)) << "not scaled";
    EXPECT_EQ(::GetWindowLongA(view, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL), 0) << "nothing to scroll";
    for (int id : {IDC_SAVE_PICTURE, IDC_COPY_PICTURE, IDOK}) {
        EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(picture, id))) << id;
    }

    switch (row.close) {
        case PictureClose::CloseButton: ClosePicture(app, picture); break;
        case PictureClose::Escape:
            app.PressKey(VK_ESCAPE);
            WaitUntilClosed(app, picture);
            break;
        case PictureClose::CloseBox:
            ::PostMessageA(picture, WM_SYSCOMMAND, SC_CLOSE, 0);
            WaitUntilClosed(app, picture);
            break;
    }
    EXPECT_EQ(app.ReadFields(), before) << "the main window is as it was";
}

INSTANTIATE_TEST_SUITE_P(E2e, PictureDialog,
                         testing::Values(OpenCase{"DefaultSizeClosedByItsButton", "600", "200", PictureClose::CloseButton},
                                         OpenCase{"SmallestClosedByEscape", "16", "16", PictureClose::Escape},
                                         OpenCase{"TallClosedByTheCloseBox", "300", "500", PictureClose::CloseBox}),
                         RowName{});

TEST(PictureDialogOpening, AfterABadNumberFieldReportsItAndShowsThePictureAllTheSame) {
    Pollvane app;
    app.SetText(IDC_PERCENT1, "");
    ::PostMessageA(app.MainWindow(), WM_SYSCOMMAND, ID_SYSMENU_CHART_PICTURE, 0);
    EXPECT_EQ(app.AnswerMessageBox(), "Please enter an integer.");
    HWND picture = app.WaitForWindow(kPictureCaption);
    EXPECT_EQ(app.Text(IDC_PERCENT1), "5") << "the field shows its earlier value again, as CREATE LINKS does";
    ClosePicture(app, picture);
}

struct SizeCase {
    const char* name;
    const char* sizeX;
    const char* sizeY;
};

class SizeOutOfRange : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeOutOfRange, IsRefusedWithAMessageInsteadOfTheDialog) {
    const auto& row = GetParam();
    Pollvane app;
    app.SetText(IDC_SIZE_X, row.sizeX);
    app.SetText(IDC_SIZE_Y, row.sizeY);
    ::PostMessageA(app.MainWindow(), WM_SYSCOMMAND, ID_SYSMENU_CHART_PICTURE, 0);
    const MessageBoxSeen box = app.WaitForMessageBox();
    EXPECT_EQ(box.text, std::string(chart::kPictureSizeMessage));
    EXPECT_EQ(box.caption, "Pollvane");
    app.Answer(box);
    EXPECT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(app.MainWindow()) != FALSE; }));
    EXPECT_FALSE(::FindWindowA("#32770", kPictureCaption));
    EXPECT_NE(app.Text(IDC_LINK_STRING), "") << "the links were composed all the same";
}

INSTANTIATE_TEST_SUITE_P(E2e, SizeOutOfRange,
                         testing::Values(SizeCase{"WidthBelow16", "15", "200"}, SizeCase{"HeightAbove4000", "600", "4001"},
                                         SizeCase{"Zero", "0", "0"}, SizeCase{"Negative", "-600", "200"},
                                         SizeCase{"WrappedToOne", "4294967297", "200"},
                                         SizeCase{"Huge", "2147483647", "2147483647"}),
                         RowName{});

struct SaveCase {
    const char* name;
    const char* typed;
    int fileType;  // 1: PNG, 2: SVG
    const char* saved;
};

class SavePicture : public testing::TestWithParam<SaveCase> {};

TEST_P(SavePicture, WritesTheChosenFormatUnderTheCompletedName) {
    const auto& row = GetParam();
    ScratchFolder scratch;
    Pollvane app;
    HWND picture = OpenPicture(app);
    app.ClickIn(picture, IDC_SAVE_PICTURE);
    if (row.fileType != 1) app.ChooseFileType(row.fileType);
    app.ChooseFile(scratch / row.typed);
    app.Finish();
    EXPECT_EQ(FolderNames(scratch.Path()), std::vector<std::string>{row.saved}) << "no temporary file left";
    const std::string bytes = ReadBytes(scratch / row.saved);
    if (row.fileType == 1) {
        EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
        EXPECT_EQ(bytes.substr(12, 8), std::string("IHDR\0\0\x02\x58", 8)) << "600 pixels wide";
    } else {
        EXPECT_NE(bytes.find("<svg"), std::string::npos);
        EXPECT_NE(bytes.find("width=\"600\""), std::string::npos);
        EXPECT_NE(bytes.find("</svg>"), std::string::npos);
    }
    ClosePicture(app, picture);
}

INSTANTIATE_TEST_SUITE_P(E2e, SavePicture,
                         testing::Values(SaveCase{"PngNamed", "chart", 1, "chart.png"},
                                         SaveCase{"SvgNamed", "chart", 2, "chart.svg"},
                                         SaveCase{"PngWithItsExtensionInCapitals", "Chart.PNG", 1, "Chart.PNG"},
                                         SaveCase{"SvgWithItsExtension", "survey.svg", 2, "survey.svg"},
                                         SaveCase{"PngNamedLikeSvg", "odd.svg", 1, "odd.svg.png"}),
                         RowName{});

TEST(SavePicture, ReplacesAnOlderFileWhole) {
    ScratchFolder scratch;
    const std::string path = scratch / "chart.png";
    WriteBytes(path, std::string(100000, 'x'));  // longer than the picture: nothing of it may stay
    Pollvane app;
    HWND picture = OpenPicture(app);
    app.ClickIn(picture, IDC_SAVE_PICTURE);
    app.ChooseFile(path);
    app.Answer(app.WaitForMessageBox(), IDYES);  // the file dialog's question
    app.Finish();
    const std::string bytes = ReadBytes(path);
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(bytes.substr(bytes.size() - 8, 4), "IEND");
    EXPECT_EQ(FolderNames(scratch.Path()), std::vector<std::string>{"chart.png"});
    ClosePicture(app, picture);
}

TEST(SavePictureFault, ALockedFileIsReportedAndKept) {
    ScratchFolder scratch;
    const std::string path = scratch / "locked.png";
    WriteBytes(path, "older picture");
    Pollvane app;
    HWND picture = OpenPicture(app);
    {
        const HeldOpen held(path);
        app.ClickIn(picture, IDC_SAVE_PICTURE);
        app.ChooseFile(path);
        app.Answer(app.WaitForMessageBox(), IDYES);  // the file dialog's question
        EXPECT_EQ(app.AnswerMessageBox(), "File Error!");
        app.Finish();
    }
    EXPECT_EQ(ReadBytes(path), "older picture");
    EXPECT_EQ(FolderNames(scratch.Path()), std::vector<std::string>{"locked.png"});
    ClosePicture(app, picture);
}

TEST(SavePictureFault, AFullDiskIsReportedWithTheFileName) {
    Pollvane app;
    HWND picture = OpenPicture(app);
    const std::string path = FaultPath("full.png");
    app.ClickIn(picture, IDC_SAVE_PICTURE);
    app.ChooseFile(path);
    // A device is no file to the file dialog: it asks nothing before the program writes.
    const MessageBoxSeen box = app.WaitForMessageBox();
    EXPECT_EQ(box.text, "Disk full while accessing " + path + ".");
    app.Answer(box);
    app.Finish();
    ClosePicture(app, picture);
}

TEST(SavePictureFault, APathOf260CharactersCannotBeOpened) {
    ScratchFolder scratch;
    const std::string path = PathOfLength(scratch, 260, ".png");
    Pollvane app;
    HWND picture = OpenPicture(app);
    app.ClickIn(picture, IDC_SAVE_PICTURE);
    app.ChooseFile(path);
    EXPECT_EQ(app.AnswerMessageBox(), "File Error!");
    app.Finish();
    EXPECT_FALSE(Exists(path));
    ClosePicture(app, picture);
}

std::string ClipboardBytes(UINT format) {
    std::string bytes;
    WaitUntil([] { return ::OpenClipboard(nullptr) != FALSE; });
    if (HANDLE data = ::GetClipboardData(format)) {
        if (const void* p = ::GlobalLock(data)) {
            bytes.assign(static_cast<const char*>(p), ::GlobalSize(data));
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return bytes;
}

// The view's pixels as the screen shows them, as a packed 24-bit DIB. Read from the screen: a
// window's own DC in another process has no pixels to give under Wine.
std::string ScreenPixels(HWND view) {
    const SIZE size = ClientSize(view);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = size.cx;
    header.biHeight = size.cy;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    std::string dib(sizeof header + ((size.cx * 3 + 3) & ~3) * static_cast<std::size_t>(size.cy), '\0');
    std::memcpy(dib.data(), &header, sizeof header);
    POINT origin{0, 0};
    ::ClientToScreen(view, &origin);
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, size.cx, size.cy);
    HGDIOBJ before = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, size.cx, size.cy, screen, origin.x, origin.y, SRCCOPY);
    ::SelectObject(memory, before);
    ::GetDIBits(memory, bitmap, 0, static_cast<UINT>(size.cy), dib.data() + sizeof header,
                reinterpret_cast<BITMAPINFO*>(dib.data()), DIB_RGB_COLORS);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return dib;
}

// A picture larger than the work area scrolls instead of being scaled. The dialog paints only
// the part in view: scrolled to the far corner, the screen shows that corner of the picture that
// Copy puts on the clipboard, pixel for pixel.
TEST(PictureDialogOpening, ScrollsAPictureLargerThanTheWorkAreaInsteadOfScalingIt) {
    Pollvane app;
    app.SetText(IDC_SIZE_X, "4000");
    app.SetText(IDC_SIZE_Y, "3000");
    HWND picture = OpenPicture(app);
    HWND view = ::GetDlgItem(picture, IDC_CHART_PICTURE);
    EXPECT_EQ(::GetWindowLongA(view, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL), WS_HSCROLL | WS_VSCROLL);
    RECT box;
    ::GetWindowRect(picture, &box);
    const RECT work = WorkArea();
    EXPECT_GE(box.left, work.left);
    EXPECT_GE(box.top, work.top);
    EXPECT_LE(box.right, work.right);
    EXPECT_LE(box.bottom, work.bottom);

    app.ClickIn(picture, IDC_COPY_PICTURE);
    app.Finish();
    const std::string whole = ClipboardBytes(CF_DIB);
    ::SendMessageA(view, WM_VSCROLL, SB_PAGEDOWN, 0);
    ::SendMessageA(view, WM_VSCROLL, SB_BOTTOM, 0);
    ::SendMessageA(view, WM_HSCROLL, SB_BOTTOM, 0);
    const SIZE size = ClientSize(view);
    const int left = 4000 - size.cx, top = 3000 - size.cy;
    int differing = -1;
    const auto sameAsWhole = [&] {
        const std::string shown = ScreenPixels(view);
        differing = 0;
        for (int y = 0; y < size.cy; ++y)
            for (int x = 0; x < size.cx; ++x)
                differing += !(testkit::DibPixel(shown, x, y) == testkit::DibPixel(whole, left + x, top + y));
        return differing == 0;
    };
    EXPECT_TRUE(WaitUntil(sameAsWhole)) << differing << " of " << size.cx << " x " << size.cy << " pixels differ";
    ClosePicture(app, picture);
}

TEST(CopyPicture, PutsTheBitmapAndThePngOnTheClipboard) {
    Pollvane app;
    app.SetText(IDC_SIZE_X, "500");
    app.SetText(IDC_SIZE_Y, "250");
    HWND picture = OpenPicture(app);
    app.ClickIn(picture, IDC_COPY_PICTURE);
    app.Finish();

    const std::string dib = ClipboardBytes(CF_DIB);
    BITMAPINFOHEADER header{};
    ASSERT_GE(dib.size(), sizeof header);
    std::memcpy(&header, dib.data(), sizeof header);
    EXPECT_EQ(header.biWidth, 500);
    EXPECT_EQ(header.biHeight, 250);
    EXPECT_EQ(header.biBitCount, 24);
    ExpectSliceColours(dib, SurveyOf(app));
    EXPECT_TRUE(testkit::DibPixel(dib, 2, 247) == (chart::Colour{255, 255, 255})) << "a white corner";

    const std::string png = ClipboardBytes(::RegisterClipboardFormatA("PNG"));
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    ClosePicture(app, picture);
}

TEST(HostileTexts, DrawAndSaveWithoutHarm) {
    ScratchFolder scratch;
    Pollvane app;
    app.SetText(IDC_QUESTION, "<script>alert(\"&amp;\")</script> \x01\x1b[31m\x7f\x81 %s%n%1 " + std::string(1000, 'W'));
    app.SetText(IDC_ANSWER1, std::string(500, '\xC4'));
    app.SetText(IDC_ANSWER2, "]]><!-- \t\r\n -->");
    app.SetText(IDC_PERCENT1, "2147483647");
    app.SetText(IDC_PERCENT2, "-2147483648");
    app.SetText(IDC_SIZE_X, "40");
    app.SetText(IDC_SIZE_Y, "3999");
    HWND picture = OpenPicture(app);
    app.ClickIn(picture, IDC_SAVE_PICTURE);
    app.ChooseFileType(2);
    app.ChooseFile(scratch / "hostile");
    app.Finish();
    const std::string svg = ReadBytes(scratch / "hostile.svg");
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    EXPECT_EQ(svg.find('\x1b'), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    ClosePicture(app, picture);
}

}  // namespace
}  // namespace pollvane::e2e
