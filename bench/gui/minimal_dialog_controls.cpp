// The minimal dialog with the one start-up step that Pollvane must take before any window:
// initialising the common controls, which loads comctl32. Pollvane's start-up is held to this.
// Built a second time with Pollvane's resources, and given the number of its main dialog's
// template, it shows that template with no code of ours behind it: what the window itself costs.
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>

static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(window, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    InitCommonControls();
    const int templateId = *commandLine ? std::atoi(commandLine) : 1;
    return static_cast<int>(DialogBoxParamA(instance, MAKEINTRESOURCEA(templateId), nullptr, DialogProc, 0));
}
