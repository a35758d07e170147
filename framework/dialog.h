#pragma once

#include <windows.h>

#include <cstddef>

#include "framework/field_exchange.h"
#include "framework/handles.h"

namespace pollvane::framework {

// A modal dialog built from a resource template. Derived dialogs bind commands to handlers with a
// table (see Dispatch), list their field bindings, and may add to the initialisation. The dialog
// manager does the rest: Tab order, the default button, Enter and Escape.
class Dialog {
public:
    Dialog(int templateId, HWND owner = nullptr);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Creates the window, runs its modal loop until it ends, destroys it. Returns the result given
    // to End (IDOK, IDCANCEL), or -1 when the window could not be created or initialised.
    INT_PTR RunModal();

    // Ends the modal run with `result` once the current handler returns.
    void End(INT_PTR result);

    HWND Window() const { return window_; }
    int TemplateId() const { return templateId_; }
    // The context under which F1 asks Windows Help for this dialog's topic.
    DWORD HelpContext() const { return 0x20000u + static_cast<DWORD>(templateId_); }

    // Our dialog object behind a window, or nullptr for any other window.
    static Dialog* FromWindow(HWND window);

    bool ExchangeFields(Direction direction);

    // A row of a dialog's command table: the control id and the handler its click runs.
    template <class D>
    struct CommandRow {
        WORD id;
        void (D::*handler)();
    };

protected:
    struct Bindings {
        const Binding* begin = nullptr;
        std::size_t count = 0;
    };

    // Runs the handler that `table` binds to `id`; false when none does.
    template <class D, std::size_t N>
    bool Dispatch(const CommandRow<D> (&table)[N], WORD id) {
        for (const auto& row : table) {
            if (row.id == id) {
                (static_cast<D*>(this)->*row.handler)();
                return true;
            }
        }
        return false;
    }

    // The controls that the field exchange walks, in exchange order. None by default.
    virtual Bindings FieldBindings() { return {}; }

    // Initialisation after the controls exist: the default shows the fields in the controls.
    // Return false to fail the creation.
    virtual bool OnInitDialog();

    // A WM_COMMAND; return false to let it go on to the application.
    virtual bool OnCommand(WORD id, WORD notification, HWND control);
    // A WM_SYSCOMMAND; return false for the standard handling.
    virtual bool OnSysCommand(WPARAM command) { (void)command; return false; }
    // Any other message; return true with `result` set when handled.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);

    // The Close/OK path: ends with IDOK only when the exchange succeeds.
    virtual void OnOK();
    // Escape, the close box: ends at once.
    virtual void OnCancel();

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleEscapedError(UINT message, LPARAM lParam);
    HWND FindOwner() const;

    int templateId_;
    HWND owner_;
    HWND window_ = nullptr;
    bool ended_ = false;
    // The font that replaces the edit controls' one where Wine would crash laying it out; it
    // outlives the window.
    AutoDeleteObject editFont_;
    INT_PTR result_ = IDCANCEL;
};

// Places `window` centred over `over` (or on the work area when `over` is null) and moves it, where
// needed, to lie inside the work area of that monitor.
void CenterWindow(HWND window, HWND over);

}  // namespace pollvane::framework
