// The floor of the Chart Picture dialog: Pollvane's main window template with no code of ours
// behind it, which opens the Chart Picture template on the same system command, sized as
// gui_timings found Pollvane's own dialog (the size comes in the command's lParam), with a
// picture control that only paints itself white. No CREATE LINKS and no picture drawn: what
// showing a window of that size costs on this platform.
#include <windows.h>
#include <commctrl.h>

#include "ui/resource_ids.h"

static INT_PTR CALLBACK PictureDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        const int width = LOWORD(lParam), height = HIWORD(lParam);
        SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT client, units{7, 7, 0, 40};  // margins, and room for the button row, in dialog units
        GetClientRect(window, &client);
        MapDialogRect(window, &units);
        MoveWindow(GetDlgItem(window, IDC_CHART_PICTURE), units.left, units.top, client.right - 2 * units.left,
                   client.bottom - units.bottom, FALSE);
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(window, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

static INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == ID_SYSMENU_CHART_PICTURE) {
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_CHART_PICTURE), window, PictureDialogProc,
                        lParam);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        EndDialog(window, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    InitCommonControls();
    WNDCLASSA picture{};
    picture.lpfnWndProc = DefWindowProcA;
    picture.hInstance = instance;
    picture.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    picture.lpszClassName = "PollvanePicture";
    RegisterClassA(&picture);
    return static_cast<int>(
        DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_MAIN_DIALOG), nullptr, MainDialogProc, 0));
}
