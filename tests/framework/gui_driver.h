#pragma once

// Drives this thread's windows from inside whatever modal loop runs: a thread timer ticks in the
// dialog's loop, then in a message box's, and each tick takes the next step of a script. A
// deadline fails the test and cancels every window of the thread, and a watchdog ends a process
// whose loops no longer run at all, so a broken window fails its test instead of hanging ctest.
#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace pollvane::testkit {

enum class BoxIcon { None, Exclamation, Stop, Information, Question, Other };
const char* NameOf(BoxIcon icon);

// A message box as it looked once it was shown.
struct MessageBoxSeen {
    HWND window = nullptr;
    HWND owner = nullptr;
    std::string caption;
    std::string text;
    BoxIcon icon = BoxIcon::None;
    bool topmost = false;  // what a system-modal box is
    bool described = false;
    bool answered = false;
};

class Driver {
public:
    // The whole script must be through within `deadlineMs`.
    explicit Driver(DWORD deadlineMs = 15000) : deadlineMs_(deadlineMs) {}
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Runs once, on its own tick. It may open a modal loop (a message box, a dialog); the steps
    // after it then run inside that loop, and it returns once they have closed it.
    Driver& Do(std::string what, std::function<void()> action);
    // Polled tick after tick until it returns true. Must not open a modal loop.
    Driver& WaitFor(std::string what, std::function<bool()> condition);
    // Waits for the next message box, expects `text`, answers it with `button`, and waits until
    // it has gone (its caller has then carried on).
    Driver& AnswerBox(std::string text, int button = IDOK);

    // Runs `modal` (a modal run that takes the thread's loop) with the timer ticking, then checks
    // that every step ran and that no message box was left unanswered.
    void Run(const std::function<void()>& modal);

    // Every message box seen so far, in order.
    const std::vector<MessageBoxSeen>& Boxes() const { return boxes_; }
    const MessageBoxSeen* LastBox() const { return boxes_.empty() ? nullptr : &boxes_.back(); }

private:
    struct Step {
        std::string what;
        std::function<void()> action;
        std::function<bool()> condition;
    };

    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);
    static LRESULT CALLBACK OnCbt(int code, WPARAM wParam, LPARAM lParam);
    void Tick();
    void CancelEverything();
    void DescribeNewBoxes();
    MessageBoxSeen* NextUnanswered();

    DWORD deadlineMs_;
    ULONGLONG deadline_ = 0;
    bool expired_ = false;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    std::vector<MessageBoxSeen> boxes_;
};

// A message box of this thread: a #32770 window with the text static 0xFFFF that is none of our
// dialogs. Describes what it shows.
bool IsMessageBox(HWND window);
MessageBoxSeen Describe(HWND box);

// The thread's visible top-level windows, in z-order.
std::vector<HWND> ThreadWindows();

// Helpers for steps.
std::string TextOf(HWND window);
std::string TextOf(HWND dialog, int controlId);
void SetText(HWND dialog, int controlId, const std::string& text);
// Posts a key press (down and up) to `target`, or to the focus window when it is null.
void PressKey(UINT key, HWND target = nullptr);
// Posts the click of a button as the dialog manager would send it.
void PostClick(HWND dialog, int controlId);

}  // namespace pollvane::testkit
