#pragma once

#include <windows.h>

#include <exception>
#include <string>

namespace pollvane::framework {

// Shows a message box in the program's one form: the application name as caption, owned by the
// main window or the popup it last made active, and, when `type` names no icon, the exclamation
// icon for the OK, OK/Cancel, Yes/No and Yes/No/Cancel button sets. Returns the button pressed.
int ShowMessage(const std::string& text, UINT type = MB_OK);

// Thrown by code that has already told the user what went wrong, so that no second box follows.
class UserAlreadyTold : public std::exception {
public:
    const char* what() const noexcept override { return ""; }
};

// The last-resort report of an error that escaped a handler: "Out of memory." for exhausted
// memory, nothing for UserAlreadyTold, otherwise the error's own text, or `fallback` when it has
// none, with the stop icon.
void ReportEscapedError(std::exception_ptr error, const char* fallback);

}  // namespace pollvane::framework
