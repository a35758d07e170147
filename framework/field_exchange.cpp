/*
 * Copies values between a dialog's controls and the fields that a Binding list points at, in
 * either direction. ExchangeFields visits each binding's variant, so the field's type picks the
 * ToRecord or ToControl overload. A bad number makes Fail tell the user and throw, which
 * ExchangeFields turns into false.
 */
#include "framework/field_exchange.h"

#include <new>

#include "core/text.h"
#include "framework/message_box.h"

namespace pollvane::framework {
namespace {

std::string TextOf(HWND control) {
    // Room for the reported length plus the terminator; the resize then keeps only the characters
    // actually copied, which may be fewer.
    std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(control)) + 1, '\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextA(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

void Fail(HWND control) {
    ShowMessage("Please enter an integer.");
    ::SetFocus(control);
    ::SendMessageA(control, EM_SETSEL, 0, -1);
    // Throwing stops the loop in ExchangeFields, so the earlier fields keep their new values and
    // the later ones are left untouched.
    throw UserAlreadyTold();
}

void ToRecord(HWND control, std::string* text) { *text = TextOf(control); }

void ToRecord(HWND control, std::int32_t* number) {
    // 63 characters plus the terminator, so longer text is cut and only its first 63 characters
    // are read.
    char text[kIntegerTextLimit + 1];
    const int length = ::GetWindowTextA(control, text, sizeof text);
    const auto reading = ReadInteger(std::string_view(text, static_cast<std::size_t>(length)));
    if (!reading.hasDigits) Fail(control);
    *number = reading.value;
}

void ToControl(HWND control, const std::string* text) { ::SetWindowTextA(control, text->c_str()); }

void ToControl(HWND control, const std::int32_t* number) {
    ::SetWindowTextA(control, FormatInteger(*number).c_str());
}

}  // namespace

bool ExchangeFields(HWND dialog, const Binding* bindings, std::size_t count, Direction direction) {
    try {
        for (std::size_t i = 0; i < count; ++i) {
            HWND control = ::GetDlgItem(dialog, bindings[i].controlId);
            std::visit(
                [&](auto* field) {
                    if (direction == Direction::ToRecord) ToRecord(control, field);
                    else ToControl(control, field);
                },
                bindings[i].field);
        }
        return true;
    } catch (const UserAlreadyTold&) {
        return false;
    } catch (const std::bad_alloc&) {
        ShowMessage("Out of memory.");
        return false;
    }
}

}  // namespace pollvane::framework
