#pragma once

#include <windows.h>

#include <utility>

namespace pollvane::framework {

// Owns a kernel handle and closes it when it goes. Move-only; an invalid handle is simply not
// closed.
class AutoCloseHandle {
public:
    AutoCloseHandle() = default;
    explicit AutoCloseHandle(HANDLE handle) : handle_(handle) {}
    AutoCloseHandle(AutoCloseHandle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    AutoCloseHandle& operator=(AutoCloseHandle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    AutoCloseHandle(const AutoCloseHandle&) = delete;
    AutoCloseHandle& operator=(const AutoCloseHandle&) = delete;
    ~AutoCloseHandle() { Close(); }

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

    // Closes now; false when the system reports a failure (for a written file: data not stored).
    bool Close() {
        if (!valid()) return true;
        return ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != FALSE;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Owns a GDI object (a font, a brush...) and deletes it when it goes. Move-only; delete it only
// after every window that uses it.
class AutoDeleteObject {
public:
    AutoDeleteObject() = default;
    explicit AutoDeleteObject(HGDIOBJ object) : object_(object) {}
    AutoDeleteObject(AutoDeleteObject&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    AutoDeleteObject& operator=(AutoDeleteObject&& other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    AutoDeleteObject(const AutoDeleteObject&) = delete;
    AutoDeleteObject& operator=(const AutoDeleteObject&) = delete;
    ~AutoDeleteObject() {
        if (object_) ::DeleteObject(object_);
    }

    HGDIOBJ get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    HGDIOBJ object_ = nullptr;
};

}  // namespace pollvane::framework
