/*
 * Runs a script of steps inside whatever modal loop the test starts. Do, WaitFor and AnswerBox
 * only append steps; Run sets a thread timer whose callback calls Tick, and each tick either runs
 * the next action or polls the next condition once. A CBT hook records every message box as it is
 * activated, and later ticks fill in its text, caption, icon, owner and topmost state. Past the
 * deadline, each tick cancels every visible window of the thread, and a watchdog thread ends the
 * process if the loops still have not returned after a grace period. The callbacks reach the
 * driver through the static `running` pointer, so only one Driver may run at a time.
 */
#include "framework/gui_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "framework/dialog.h"

namespace pollvane::testkit {
namespace {

// Each tick moves the script at most one step, so a script of n steps takes at least n times this
// interval.
constexpr UINT kTickMs = 10;
// How long after the script's deadline the watchdog waits for the cancelled loops to return.
constexpr DWORD kWatchdogGraceMs = 15000;

// Set only while Run is active. The timer and hook callbacks carry no user pointer, so this is how
// they find the driver; they do nothing while it is null.
Driver* running = nullptr;

// Lives on Run's stack. Run waits for the watchdog thread to exit before returning, so the pointer
// this thread holds stays valid.
struct Watchdog {
    HANDLE done;
    DWORD limitMs;
};

DWORD WINAPI WatchdogThread(void* parameter) {
    const auto* watchdog = static_cast<const Watchdog*>(parameter);
    // `done` is a manual-reset event that Run signals once the modal loop has returned. Only a
    // timeout reaches the lines below.
    if (::WaitForSingleObject(watchdog->done, watchdog->limitMs) == WAIT_OBJECT_0) return 0;
    std::fprintf(stderr, "FATAL: the windows of this test stopped answering; ending the process\n");
    std::fflush(stderr);
    ::TerminateProcess(::GetCurrentProcess(), 3);
    return 0;
}

BoxIcon IconOf(HICON icon) {
    if (!icon) return BoxIcon::None;
    // Compares handles with the shared system icons, so a box shows a named icon only when it uses
    // that exact shared handle; any other icon maps to Other.
    if (icon == ::LoadIconA(nullptr, IDI_EXCLAMATION)) return BoxIcon::Exclamation;
    if (icon == ::LoadIconA(nullptr, IDI_HAND)) return BoxIcon::Stop;
    if (icon == ::LoadIconA(nullptr, IDI_ASTERISK)) return BoxIcon::Information;
    if (icon == ::LoadIconA(nullptr, IDI_QUESTION)) return BoxIcon::Question;
    return BoxIcon::Other;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
    // Only visible windows are collected. Returning TRUE keeps the enumeration going through every
    // window of the thread.
    if (::IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

// The box's icon: the one visible icon static it has. Windows gives it the id 0x14, Wine
// another, so look for the style instead of the id.
BOOL CALLBACK FindIconStatic(HWND child, LPARAM found) {
    char className[16] = "";
    ::GetClassNameA(child, className, sizeof className);
    const LONG style = ::GetWindowLongA(child, GWL_STYLE);
    if (lstrcmpiA(className, "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON && (style & WS_VISIBLE)) {
        *reinterpret_cast<HWND*>(found) = child;
        // Returning FALSE stops the enumeration at the first matching child.
        return FALSE;
    }
    return TRUE;
}

}  // namespace

const char* NameOf(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::None: return "none";
        case BoxIcon::Exclamation: return "exclamation";
        case BoxIcon::Stop: return "stop";
        case BoxIcon::Information: return "information";
        case BoxIcon::Question: return "question";
        case BoxIcon::Other: return "other";
    }
    return "?";
}

std::string TextOf(HWND window) {
    // One extra byte leaves room for the terminating NUL. The string is then cut to the count
    // actually copied, which can be shorter than the reported length.
    std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::string TextOf(HWND dialog, int controlId) { return TextOf(::GetDlgItem(dialog, controlId)); }

void SetText(HWND dialog, int controlId, const std::string& text) {
    ::SetDlgItemTextA(dialog, controlId, text.c_str());
}

// With no target, the key goes to the window that has focus. The key-down lParam carries a repeat
// count of 1 and the scan code in bits 16 to 23; key-up also sets bits 30 and 31 (previous state
// and transition). Both messages are posted, so they take effect only when a loop next pumps
// messages.
void PressKey(UINT key, HWND target) {
    if (!target) target = ::GetFocus();
    const UINT scan = ::MapVirtualKeyA(key, MAPVK_VK_TO_VSC);
    ::PostMessageA(target, WM_KEYDOWN, key, static_cast<LPARAM>(1 | (scan << 16)));
    ::PostMessageA(target, WM_KEYUP, key, static_cast<LPARAM>(1 | (scan << 16) | (3u << 30)));
}

// Imitates a button press by sending the dialog the same WM_COMMAND/BN_CLICKED a click produces,
// with the control's handle as lParam.
void PostClick(HWND dialog, int controlId) {
    ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, controlId)));
}

std::vector<HWND> ThreadWindows() {
    std::vector<HWND> windows;
    ::EnumThreadWindows(::GetCurrentThreadId(), &CollectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

bool IsMessageBox(HWND window) {
    char className[16] = "";
    ::GetClassNameA(window, className, sizeof className);
    // A box is a window of the standard dialog class that is not one of the framework's own
    // Dialogs and that has a child with id 0xFFFF. Describe reads the box's text from that child.
    return lstrcmpA(className, "#32770") == 0 && !framework::Dialog::FromWindow(window) &&
           ::GetDlgItem(window, 0xFFFF) != nullptr;
}

MessageBoxSeen Describe(HWND box) {
    MessageBoxSeen seen;
    seen.window = box;
    seen.owner = ::GetWindow(box, GW_OWNER);
    seen.caption = TextOf(box);
    seen.text = TextOf(box, 0xFFFF);
    HWND iconStatic = nullptr;
    ::EnumChildWindows(box, &FindIconStatic, reinterpret_cast<LPARAM>(&iconStatic));
    seen.icon = iconStatic ? IconOf(reinterpret_cast<HICON>(::SendMessageA(iconStatic, STM_GETICON, 0, 0)))
                           : BoxIcon::None;
    seen.topmost = (::GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    seen.described = true;
    return seen;
}

Driver& Driver::Do(std::string what, std::function<void()> action) {
    steps_.push_back({std::move(what), std::move(action), nullptr});
    return *this;
}

Driver& Driver::WaitFor(std::string what, std::function<bool()> condition) {
    steps_.push_back({std::move(what), nullptr, std::move(condition)});
    return *this;
}

// Adds two steps. The first waits for an unanswered visible box, describes it again because its
// text may have been missing when it was recorded, checks the text, marks it answered and posts
// `button`. The second waits until that window is gone. The shared `box` handle carries the window
// from the first step's copy of the lambda to the second.
Driver& Driver::AnswerBox(std::string text, int button) {
    auto box = std::make_shared<HWND>(nullptr);
    WaitFor("a message box \"" + text + "\"", [this, text, button, box] {
        MessageBoxSeen* seen = NextUnanswered();
        if (!seen) return false;
        *seen = Describe(seen->window);
        EXPECT_EQ(seen->text, text);
        seen->answered = true;
        *box = seen->window;
        ::PostMessageA(seen->window, WM_COMMAND, static_cast<WPARAM>(button), 0);
        return true;
    });
    // Once the box is gone its caller has returned from it: whatever it does next has been done.
    return WaitFor("the box \"" + text + "\" to close", [box] { return !::IsWindow(*box); });
}

// Returns boxes in the order they were recorded. Boxes that are destroyed or hidden are skipped
// but stay in the list.
MessageBoxSeen* Driver::NextUnanswered() {
    for (auto& box : boxes_) {
        if (!box.answered && ::IsWindow(box.window) && ::IsWindowVisible(box.window)) return &box;
    }
    return nullptr;
}

void Driver::Run(const std::function<void()>& modal) {
    // A failed ASSERT returns from Run before anything is set up or hooked.
    ASSERT_EQ(running, nullptr) << "one driver at a time";
    running = this;
    next_ = 0;
    expired_ = false;
    deadline_ = ::GetTickCount64() + deadlineMs_;

    Watchdog watchdog{::CreateEventA(nullptr, TRUE, FALSE, nullptr), deadlineMs_ + kWatchdogGraceMs};
    HANDLE watchdogThread = ::CreateThread(nullptr, 0, &WatchdogThread, &watchdog, 0, nullptr);
    // The CBT hook is limited to this thread, so only its boxes get recorded.
    HHOOK hook = ::SetWindowsHookExA(WH_CBT, &OnCbt, nullptr, ::GetCurrentThreadId());
    // The thread timer has no window, so its callback runs from whichever message loop this thread
    // is pumping, including nested dialog and message-box loops. That is how steps run inside
    // them.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, kTickMs, &OnTimer);

    modal();
    // The loop that ran the last steps may have ended the moment they were done: what they wait
    // for may have happened without a further tick.
    while (!expired_ && next_ < steps_.size() && steps_[next_].condition && steps_[next_].condition()) ++next_;

    ::KillTimer(nullptr, timer);
    ::UnhookWindowsHookEx(hook);
    ::SetEvent(watchdog.done);
    ::WaitForSingleObject(watchdogThread, INFINITE);
    ::CloseHandle(watchdogThread);
    ::CloseHandle(watchdog.done);
    running = nullptr;

    // An expired run has already reported its failure, so only a run that ended early with steps
    // still pending is reported here.
    if (!expired_ && next_ < steps_.size())
        ADD_FAILURE() << "the modal run ended before step " << next_ + 1 << " (" << steps_[next_].what << ")";
    // CancelEverything marks every box answered, so a run that hit the deadline adds no extra
    // reports here.
    for (const auto& box : boxes_) {
        if (!box.answered) ADD_FAILURE() << "unexpected message box \"" << box.text << "\"";
    }
}

void CALLBACK Driver::OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (running) running->Tick();
}

LRESULT CALLBACK Driver::OnCbt(int code, WPARAM wParam, LPARAM lParam) {
    // For HCBT_ACTIVATE, wParam is the window being activated. A box can be activated more than
    // once, so known windows are skipped to avoid duplicates.
    if (code == HCBT_ACTIVATE && running) {
        HWND window = reinterpret_cast<HWND>(wParam);
        bool known = false;
        for (const auto& box : running->boxes_) known = known || box.window == window;
        // Not described yet: a system-modal box is activated before it has its text.
        if (!known && IsMessageBox(window)) {
            MessageBoxSeen box;
            box.window = window;
            running->boxes_.push_back(box);
        }
    }
    // Every hook code is passed on, whether or not a box was recorded.
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

void Driver::DescribeNewBoxes() {
    for (auto& box : boxes_) {
        if (box.described || !::IsWindow(box.window) || !::IsWindowVisible(box.window)) continue;
        const bool answered = box.answered;
        // Describe builds a fresh record, so the answered flag is saved first and restored after
        // it. Once described, a box is skipped on later ticks.
        box = Describe(box.window);
        box.answered = answered;
    }
}

void Driver::Tick() {
    DescribeNewBoxes();
    // Once expired, every later tick cancels again, so windows opened after an earlier cancel are
    // also closed.
    if (expired_ || ::GetTickCount64() > deadline_) {
        if (!expired_) {
            expired_ = true;
            ADD_FAILURE() << "step " << next_ + 1 << " of " << steps_.size() << " ("
                          << (next_ < steps_.size() ? steps_[next_].what : "the end of the modal run")
                          << ") not done after " << deadlineMs_ << " ms";
        }
        CancelEverything();
        return;
    }
    if (next_ >= steps_.size()) return;
    Step& step = steps_[next_];
    if (step.condition) {
        // A condition is polled once per tick. The step is only passed when the condition holds,
        // with no further wait.
        if (step.condition()) ++next_;
        return;
    }
    ++next_;  // first: the steps after this one may run inside the action
    step.action();
}

void Driver::CancelEverything() {
    for (auto& box : boxes_) box.answered = true;  // already reported as the deadline
    // Posts IDCANCEL to each visible top-level window of the thread, so every nested modal loop
    // can return.
    for (HWND window : ThreadWindows()) ::PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
}

}  // namespace pollvane::testkit
