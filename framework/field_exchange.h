#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <variant>

namespace pollvane::framework {

enum class Direction { ToRecord, ToControls };

// One control bound to one field: a text of any length, or an integer shown in the "%i" form.
struct Binding {
    int controlId;
    std::variant<std::string*, std::int32_t*> field;
};

// Number fields are read from their first 63 characters, no more.
inline constexpr int kIntegerTextLimit = 63;

// Exchanges the bound controls of `dialog` with their fields, in the order given. ToRecord stops
// at the first number field that holds no integer: it says "Please enter an integer.", selects
// that field, and returns false with the earlier fields updated and the rest untouched.
// ToControls always succeeds.
bool ExchangeFields(HWND dialog, const Binding* bindings, std::size_t count, Direction direction);

}  // namespace pollvane::framework
