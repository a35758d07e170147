#include "ui/chart_picture_dialog.h"

#include <commdlg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "chart/gdiplus_painter.h"
#include "chart/layout.h"
#include "chart/svg.h"
#include "framework/message_box.h"
#include "storage/win32_file.h"
#include "ui/clipboard.h"
#include "ui/survey_window.h"

namespace pollvane {
namespace {

const framework::Dialog::CommandRow<ChartPictureDialog> kCommands[] = {
    {IDC_SAVE_PICTURE, &ChartPictureDialog::SaveAs},
    {IDC_COPY_PICTURE, &ChartPictureDialog::Copy},
};

// The picture control: the picture at its own size, scrolled by its scroll bars and the mouse
// wheel. The dialog hands it the part in view through GWLP_USERDATA.
constexpr char kPictureClass[] = "PollvanePicture";
constexpr int kLineStep = 16;  // pixels per click on a scroll arrow
constexpr int kWheelLines = 3;  // lines per notch of the mouse wheel, the system's default
constexpr char kCannotDraw[] = "The chart picture could not be drawn.";

using ShownPart = ChartPictureDialog::ShownPart;

ShownPart* ShownOf(HWND view) { return reinterpret_cast<ShownPart*>(::GetWindowLongPtrA(view, GWLP_USERDATA)); }

// Paints the part of the picture that the view shows at its scroll position, unless it has it.
void ShowPart(HWND view, ShownPart& shown) {
    RECT client;
    ::GetClientRect(view, &client);
    const int left = ::GetScrollPos(view, SB_HORZ), top = ::GetScrollPos(view, SB_VERT);
    const RECT part{left, top, std::min<LONG>(left + client.right, shown.scene->width),
                    std::min<LONG>(top + client.bottom, shown.scene->height)};
    if (part.left >= part.right || part.top >= part.bottom || ::EqualRect(&part, &shown.part)) return;
    shown.dib = chart::RenderDib(*shown.scene, part.left, part.top, part.right - part.left, part.bottom - part.top);
    shown.part = part;
}

void Scroll(HWND view, int bar, WORD request, int lines = 1) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (!::GetScrollInfo(view, bar, &info)) return;
    int position = info.nPos;
    switch (request) {
        case SB_LINEUP: position -= kLineStep * lines; break;
        case SB_LINEDOWN: position += kLineStep * lines; break;
        case SB_PAGEUP: position -= static_cast<int>(info.nPage); break;
        case SB_PAGEDOWN: position += static_cast<int>(info.nPage); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: position = info.nTrackPos; break;
        case SB_TOP: position = info.nMin; break;
        case SB_BOTTOM: position = info.nMax; break;
        default: return;
    }
    info.fMask = SIF_POS;
    info.nPos = position;
    ::SetScrollInfo(view, bar, &info, TRUE);  // keeps the position inside the range
    if (ShownPart* shown = ShownOf(view)) {
        // Scrolling is not worth a crash: the part shown before stays where it was. A failure is
        // told once, not again for each of the dozens of messages a dragged thumb sends while
        // it lasts (nor from inside the box that tells it): the next success ends it.
        try {
            ShowPart(view, *shown);
            shown->failing = false;
        } catch (...) {
            if (!shown->failing) {
                shown->failing = true;
                framework::ReportEscapedError(std::current_exception(), kCannotDraw);
            }
        }
    }
    ::InvalidateRect(view, nullptr, FALSE);
}

// A precision touchpad sends a notch of the wheel in pieces smaller than WHEEL_DELTA, which would
// each round to no line at all: what does not make a whole line yet waits for the next piece. A
// turn the other way drops it, as the system's lists do.
void Wheel(HWND view, int delta) {
    ShownPart* shown = ShownOf(view);
    if (!shown) return;
    if ((delta > 0 && shown->wheelRest < 0) || (delta < 0 && shown->wheelRest > 0)) shown->wheelRest = 0;
    shown->wheelRest += delta;
    const int lines = shown->wheelRest * kWheelLines / WHEEL_DELTA;
    shown->wheelRest -= lines * WHEEL_DELTA / kWheelLines;
    if (lines != 0) Scroll(view, SB_VERT, lines > 0 ? SB_LINEUP : SB_LINEDOWN, std::abs(lines));
}

void PaintPicture(HWND view) {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(view, &paint);
    if (const ShownPart* shown = ShownOf(view); shown && !shown->dib.empty()) {
        const auto* info = reinterpret_cast<const BITMAPINFO*>(shown->dib.data());
        const LONG width = info->bmiHeader.biWidth, height = info->bmiHeader.biHeight;
        const int x = shown->part.left - ::GetScrollPos(view, SB_HORZ), y = shown->part.top - ::GetScrollPos(view, SB_VERT);
        ::SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                            static_cast<UINT>(height), shown->dib.data() + info->bmiHeader.biSize, info,
                            DIB_RGB_COLORS);
        ::ExcludeClipRect(dc, x, y, x + width, y + height);
    }
    // Whatever the part does not cover, after a failure to draw, is left blank.
    ::FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::EndPaint(view, &paint);
}

LRESULT CALLBACK PictureProc(HWND view, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            PaintPicture(view);
            return 0;
        case WM_ERASEBKGND:
            return 1;  // painting covers the whole control
        case WM_HSCROLL:
            Scroll(view, SB_HORZ, LOWORD(wParam));
            return 0;
        case WM_VSCROLL:
            Scroll(view, SB_VERT, LOWORD(wParam));
            return 0;
        case WM_MOUSEWHEEL:
            Wheel(view, GET_WHEEL_DELTA_WPARAM(wParam));
            return 0;
        default:
            return ::DefWindowProcA(view, message, wParam, lParam);
    }
}

void RegisterPictureClass() {
    static const ATOM atom = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = PictureProc;
        windowClass.hInstance = ::GetModuleHandleA(nullptr);
        windowClass.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kPictureClass;
        return ::RegisterClassA(&windowClass);
    }();
    (void)atom;  // a failure shows as a dialog that cannot be created
}

constexpr char kPictureFilter[] = "PNG picture (*.png)\0*.png\0SVG picture (*.svg)\0*.svg\0";
constexpr const char* kPictureExtensions[] = {".png", ".svg"};  // by filter, from index 1

// The name as saved: the chosen filter's extension appended unless the name ends with it.
std::string WithExtension(std::string path, const char* extension) {
    const std::size_t length = std::strlen(extension);
    if (path.size() < length || ::lstrcmpiA(path.c_str() + path.size() - length, extension) != 0) path += extension;
    return path;
}

class ClipboardOpen {
public:
    explicit ClipboardOpen(HWND owner) : open_(::OpenClipboard(owner) != FALSE) {}
    ~ClipboardOpen() {
        if (open_) ::CloseClipboard();
    }
    ClipboardOpen(const ClipboardOpen&) = delete;
    ClipboardOpen& operator=(const ClipboardOpen&) = delete;
    bool IsOpen() const { return open_; }

private:
    bool open_;
};

}  // namespace

ChartPictureDialog::ChartPictureDialog(const SurveyRecord& survey)
    : Dialog(IDD_CHART_PICTURE), scene_(chart::LayOutChart(survey)) {
    shown_.scene = &scene_;
    RegisterPictureClass();
}

bool ChartPictureDialog::OnInitDialog() {
    FitToPicture();
    try {
        ShowPart(::GetDlgItem(Window(), IDC_CHART_PICTURE), shown_);
    } catch (...) {
        framework::ReportEscapedError(std::current_exception(), kCannotDraw);
        return false;
    }
    return Dialog::OnInitDialog();
}

bool ChartPictureDialog::OnCommand(WORD id, WORD notification, HWND control) {
    if (notification == BN_CLICKED && Dispatch(kCommands, id)) return true;
    return Dialog::OnCommand(id, notification, control);
}

// Sizes the picture control to the picture, or to what the work area leaves of it, with scroll
// bars for the rest; the buttons go in a row below it on the right, and the window fits both.
void ChartPictureDialog::FitToPicture() {
    HWND window = Window();
    HWND view = ::GetDlgItem(window, IDC_CHART_PICTURE);
    ::SetWindowLongPtrA(view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&shown_));

    RECT units{7, 7, 4, 0};  // margin, margin, gap between buttons, in dialog units
    ::MapDialogRect(window, &units);
    const int marginX = units.left, marginY = units.top, gap = units.right;
    RECT button;
    ::GetWindowRect(::GetDlgItem(window, IDOK), &button);
    const int buttonWidth = button.right - button.left, buttonHeight = button.bottom - button.top;

    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrA(window, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtrA(window, GWL_EXSTYLE));
    RECT frame{0, 0, 0, 0};
    ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    HWND owner = ::GetWindow(window, GW_OWNER);
    ::GetMonitorInfoA(::MonitorFromWindow(owner ? owner : window, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    const int maxWidth = (work.right - work.left) - (frame.right - frame.left) - 2 * marginX;
    const int maxHeight = (work.bottom - work.top) - (frame.bottom - frame.top) - 3 * marginY - buttonHeight;

    const int width = scene_.width, height = scene_.height;
    const int barWidth = ::GetSystemMetrics(SM_CXVSCROLL), barHeight = ::GetSystemMetrics(SM_CYHSCROLL);
    bool horizontal = width > maxWidth, vertical = height > maxHeight;
    if (horizontal && !vertical) vertical = height + barHeight > maxHeight;
    if (vertical && !horizontal) horizontal = width + barWidth > maxWidth;
    const int viewWidth = std::min(width + (vertical ? barWidth : 0), maxWidth);
    const int viewHeight = std::min(height + (horizontal ? barHeight : 0), maxHeight);

    const int buttonsWidth = 3 * buttonWidth + 2 * gap;
    RECT client{0, 0, std::max(viewWidth, buttonsWidth) + 2 * marginX, 3 * marginY + viewHeight + buttonHeight};
    ::MoveWindow(view, (client.right - viewWidth) / 2, marginY, viewWidth, viewHeight, FALSE);
    const int buttonsTop = 2 * marginY + viewHeight;
    const int ids[] = {IDC_SAVE_PICTURE, IDC_COPY_PICTURE, IDOK};
    for (int i = 0; i < 3; ++i) {
        const int left = client.right - marginX - buttonsWidth + i * (buttonWidth + gap);
        ::MoveWindow(::GetDlgItem(window, ids[i]), left, buttonsTop, buttonWidth, buttonHeight, FALSE);
    }
    ::AdjustWindowRectEx(&client, style, FALSE, exStyle);
    ::SetWindowPos(window, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    // A page at least as large as the range hides the bar.
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMax = width - 1;
    info.nPage = static_cast<UINT>(viewWidth - (vertical ? barWidth : 0));
    ::SetScrollInfo(view, SB_HORZ, &info, FALSE);
    info.nMax = height - 1;
    info.nPage = static_cast<UINT>(viewHeight - (horizontal ? barHeight : 0));
    ::SetScrollInfo(view, SB_VERT, &info, FALSE);
}

// The whole picture, for a file or the clipboard: the part in view when that is all of it, else
// painted now, which for a large one takes a moment.
std::string ChartPictureDialog::PaintWhole() const {
    const RECT whole{0, 0, scene_.width, scene_.height};
    if (::EqualRect(&shown_.part, &whole)) return shown_.dib;
    const HCURSOR previous = ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    std::string dib = chart::RenderDib(scene_);
    ::SetCursor(previous);
    return dib;
}

void ChartPictureDialog::SaveAs() {
    char chosen[1024] = "Chart.png";
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = Window();
    dialog.lpstrFilter = kPictureFilter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = chosen;
    dialog.nMaxFile = sizeof chosen;
    dialog.Flags = OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    if (!::GetSaveFileNameA(&dialog)) return;

    const bool svg = dialog.nFilterIndex == 2;
    const std::string path = WithExtension(chosen, kPictureExtensions[svg ? 1 : 0]);
    if (!MayReplace(chosen, path)) return;
    // A full disk escapes as FileError, which names the file; the older file stays as it was.
    if (!ReplaceFileContents(path, svg ? chart::WriteSvg(scene_) : chart::PngFromDib(PaintWhole()))) ReportCannotOpen();
}

void ChartPictureDialog::Copy() {
    // Word processors take the bitmap, image editors prefer the PNG, which keeps every pixel.
    const std::string dib = PaintWhole();
    const std::string png = chart::PngFromDib(dib);
    std::string failure;
    {
        const ClipboardOpen clipboard(Window());
        if (!clipboard.IsOpen()) {
            framework::ShowMessage("The clipboard is in use by another program. Please try again.");
            return;
        }
        failure = ReplaceClipboard({{CF_DIB, dib, "bitmap"}, {::RegisterClipboardFormatA("PNG"), png, "PNG picture"}});
    }
    // Told once the clipboard is closed: other programs may use it while the box is open.
    if (!failure.empty()) throw std::runtime_error("The chart picture could not be copied: " + failure + ".");
}

}  // namespace pollvane
