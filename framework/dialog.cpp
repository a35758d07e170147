#include "framework/dialog.h"

#include <algorithm>

#include "framework/application.h"
#include "framework/edit_fonts.h"
#include "framework/message_box.h"

namespace pollvane::framework {

Dialog::Dialog(int templateId, HWND owner) : templateId_(templateId), owner_(owner) {}

Dialog::~Dialog() {
    if (window_) ::DestroyWindow(window_);
}

namespace {
// The window property that leads from a window to its Dialog object.
constexpr char kDialogProperty[] = "Pollvane.Dialog";

// The messages whose answer the dialog manager takes from the dialog procedure's own return value
// instead of DWLP_MSGRESULT: a brush, an icon, an order or an item index, where 0 means something
// of its own. All others answer through DWLP_MSGRESULT with TRUE returned.
bool AnswersThroughReturnValue(UINT message) {
    switch (message) {
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
            return true;
        default:
            return false;
    }
}
}  // namespace

Dialog* Dialog::FromWindow(HWND window) {
    return window ? static_cast<Dialog*>(::GetPropA(window, kDialogProperty)) : nullptr;
}

bool Dialog::ExchangeFields(Direction direction) {
    const Bindings bindings = FieldBindings();
    return framework::ExchangeFields(window_, bindings.begin, bindings.count, direction);
}

HWND Dialog::FindOwner() const {
    if (owner_) return owner_;
    const Application* app = Application::Current();
    HWND main = app ? app->MainWindow() : nullptr;
    return main ? ::GetLastActivePopup(main) : nullptr;
}

INT_PTR Dialog::RunModal() {
    HWND owner = FindOwner();
    ended_ = false;
    result_ = IDCANCEL;
    HWND window = ::CreateDialogParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(templateId_),
                                       owner, &DialogProc, reinterpret_cast<LPARAM>(this));
    if (!window || ended_) {  // not created, or its initialisation failed
        if (window) ::DestroyWindow(window);
        window_ = nullptr;
        return -1;
    }
    const bool ownerWasEnabled = owner && ::IsWindowEnabled(owner);
    if (ownerWasEnabled) ::EnableWindow(owner, FALSE);
    ::ShowWindow(window, SW_SHOWNORMAL);

    MSG msg;
    while (!ended_) {
        const BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) ::PostQuitMessage(static_cast<int>(msg.wParam));  // leave it to the outer loop
            break;
        }
        // F1 asks the application for help; with Shift, Ctrl or Alt it is no help request.
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_F1 && ::GetKeyState(VK_SHIFT) >= 0 &&
            ::GetKeyState(VK_CONTROL) >= 0 && ::GetKeyState(VK_MENU) >= 0) {
            const Application* app = Application::Current();
            if (app && app->MainWindow())
                ::SendMessageA(app->MainWindow(), WM_COMMAND, Application::kHelpCommand, 0);
            continue;
        }
        if (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_F1) continue;
        if (!::IsDialogMessageA(window, &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }

    // Enable the owner before the window goes, so that activation returns to it.
    if (ownerWasEnabled) {
        ::EnableWindow(owner, TRUE);
        ::SetActiveWindow(owner);
    }
    // A window destroyed by another path (DestroyWindow from outside, its owner going) is gone
    // already, and its handle may name another window by now.
    if (window_) ::DestroyWindow(window_);
    window_ = nullptr;
    return result_;
}

void Dialog::End(INT_PTR result) {
    result_ = result;
    ended_ = true;
    if (window_) ::PostMessageA(window_, WM_NULL, 0, 0);  // wake the modal loop
}

bool Dialog::OnInitDialog() {
    ExchangeFields(Direction::ToControls);
    return true;
}

bool Dialog::OnCommand(WORD id, WORD notification, HWND /*control*/) {
    if (notification != BN_CLICKED && notification != 1 /* accelerator */) return false;
    if (id == IDOK) OnOK();
    else if (id == IDCANCEL) OnCancel();
    else return false;
    return true;
}

bool Dialog::OnMessage(UINT, WPARAM, LPARAM, INT_PTR&) { return false; }

void Dialog::OnOK() {
    if (ExchangeFields(Direction::ToRecord)) End(IDOK);
}

void Dialog::OnCancel() { End(IDCANCEL); }

INT_PTR CALLBACK Dialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<Dialog*>(lParam);
        dialog->window_ = window;
        ::SetPropA(window, kDialogProperty, dialog);
    }
    Dialog* dialog = FromWindow(window);
    if (!dialog) return FALSE;
    if (message == WM_NCDESTROY) {
        ::RemovePropA(window, kDialogProperty);
        dialog->window_ = nullptr;
        // Destroyed by any path but the end of the run: the run must not wait on with its owner
        // disabled. The window cannot be woken any more, so wake the thread's loop.
        if (!dialog->ended_) {
            dialog->ended_ = true;
            ::PostThreadMessageA(::GetCurrentThreadId(), WM_NULL, 0, 0);
        }
        return FALSE;
    }
    // No exception may unwind through the window manager's frames.
    try {
        return dialog->HandleMessage(message, wParam, lParam);
    } catch (...) {
        return dialog->HandleEscapedError(message, lParam);
    }
}

INT_PTR Dialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            editFont_ = GuardEditFonts(window_);  // before any text is laid out
            if (!OnInitDialog()) {
                End(-1);
                return FALSE;
            }
            // Centred as a template at 0,0 asks: over the owner, or on the work area.
            CenterWindow(window_, ::GetWindow(window_, GW_OWNER));
            return TRUE;  // the dialog manager focuses the first tab stop
        }
        case WM_COMMAND: {
            const WORD id = LOWORD(wParam);
            if (OnCommand(id, HIWORD(wParam), reinterpret_cast<HWND>(lParam))) return TRUE;
            Application* app = Application::Current();
            return app && app->OnCommand(id);
        }
        case WM_SYSCOMMAND:
            if (!OnSysCommand(wParam)) return FALSE;
            ::SetWindowLongPtrA(window_, DWLP_MSGRESULT, 0);
            return TRUE;
        default: {
            INT_PTR result = 0;
            if (!OnMessage(message, wParam, lParam, result)) return FALSE;
            if (AnswersThroughReturnValue(message)) return result;
            ::SetWindowLongPtrA(window_, DWLP_MSGRESULT, result);
            return TRUE;
        }
    }
}

INT_PTR Dialog::HandleEscapedError(UINT message, LPARAM lParam) {
    const auto error = std::current_exception();
    switch (message) {
        case WM_INITDIALOG:
            End(-1);  // creation fails, silently
            return FALSE;
        case WM_PAINT:
            ::ValidateRect(window_, nullptr);
            return TRUE;
        case WM_COMMAND:
            ReportEscapedError(error, lParam ? "Internal application error." : "Command failed.");
            return TRUE;
        default:
            ReportEscapedError(error, "Internal application error.");
            return FALSE;
    }
}

void CenterWindow(HWND window, HWND over) {
    RECT box;
    ::GetWindowRect(window, &box);
    const LONG width = box.right - box.left, height = box.bottom - box.top;

    HMONITOR monitor = ::MonitorFromWindow(over ? over : window, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ::GetMonitorInfoA(monitor, &info);
    const RECT work = info.rcWork;

    RECT centre = work;
    if (over && !::IsIconic(over)) ::GetWindowRect(over, &centre);
    LONG left = (centre.left + centre.right) / 2 - width / 2;
    LONG top = (centre.top + centre.bottom) / 2 - height / 2;

    // Back inside the work area; a window larger than it keeps its left and top edge on it.
    left = std::max(work.left, std::min(left, work.right - width));
    top = std::max(work.top, std::min(top, work.bottom - height));
    ::SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace pollvane::framework
