/*
 * Shows message boxes with the application's name as caption, and reports an error that escaped a
 * handler by its type.
 */
#include "framework/message_box.h"

#include <new>

#include "framework/application.h"

namespace pollvane::framework {

int ShowMessage(const std::string& text, UINT type) {
    const Application* app = Application::Current();
    // The last active popup of the main window, so the box sits over an open dialog; there is no
    // owner without an application or main window.
    HWND owner = app && app->MainWindow() ? ::GetLastActivePopup(app->MainWindow()) : nullptr;

    if ((type & MB_ICONMASK) == 0) {
        switch (type & MB_TYPEMASK) {
            case MB_OK: case MB_OKCANCEL: case MB_YESNO: case MB_YESNOCANCEL:
                type |= MB_ICONEXCLAMATION;
                break;
            default:
                break;
        }
    }
    return ::MessageBoxA(owner, text.c_str(), app ? app->Name().c_str() : "", type);
}

void ReportEscapedError(std::exception_ptr error, const char* fallback) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        // System-modal, so the box shows even when little else can.
        ShowMessage("Out of memory.", MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
    } catch (const UserAlreadyTold&) {
    } catch (const std::exception& e) {
        // An empty text falls back to `fallback`.
        ShowMessage(*e.what() ? e.what() : fallback, MB_OK | MB_ICONSTOP);
    } catch (...) {
        ShowMessage(fallback, MB_OK | MB_ICONSTOP);
    }
}

}  // namespace pollvane::framework
