#pragma once

#include <windows.h>

#include <functional>

#include "framework/dialog.h"
#include "ui/resource_ids.h"

namespace pollvane::testkit {

// A dialog on one of the program's templates whose initialisation, commands and messages a test
// can hook, for instance to make them throw.
class ProbeDialog : public framework::Dialog {
public:
    // A command id that no template uses, and a private message.
    static constexpr WORD kProbeCommand = 0x7F01;
    static constexpr UINT kProbeMessage = WM_APP + 1;

    explicit ProbeDialog(int templateId = IDD_ABOUT, HWND owner = nullptr) : Dialog(templateId, owner) {}

    std::function<bool()> onInit;        // its result is the initialisation's
    std::function<void()> onCommand;     // kProbeCommand
    std::function<void(UINT)> onMessage; // kProbeMessage and WM_PAINT
    // Any message before the hooks above: true with `result` set when it answers it.
    std::function<bool(UINT, INT_PTR&)> onAnyMessage;

protected:
    bool OnInitDialog() override { return (onInit ? onInit() : true) && Dialog::OnInitDialog(); }
    bool OnCommand(WORD id, WORD notification, HWND control) override {
        if (id != kProbeCommand || !onCommand) return Dialog::OnCommand(id, notification, control);
        onCommand();
        return true;
    }
    bool OnMessage(UINT message, WPARAM, LPARAM, INT_PTR& result) override {
        if (onAnyMessage && onAnyMessage(message, result)) return true;
        if (!onMessage || (message != kProbeMessage && message != WM_PAINT)) return false;
        onMessage(message);
        result = 0;
        return message == kProbeMessage;
    }
};

}  // namespace pollvane::testkit
