// Times Pollvane.exe under Wine against the platform itself, as ratios measured in one run:
// process start to main window visible against a minimal one-dialog program, and CREATE LINKS
// for long questions, split between our composition and the platform's controls.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/chart_link.h"
#include "core/website_code.h"
#include "ui/resource_ids.h"

namespace {

double Now() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / frequency;
}

struct Found {
    DWORD processId;
    HWND window;
};

BOOL CALLBACK FindVisible(HWND window, LPARAM data) {
    auto* found = reinterpret_cast<Found*>(data);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId != found->processId || !IsWindowVisible(window)) return TRUE;
    found->window = window;
    return FALSE;
}

struct Started {
    PROCESS_INFORMATION process{};
    HWND window = nullptr;
    double seconds = 0;
};

// Starts `exe` and waits for its first visible top-level window.
Started Start(const std::string& exe, const std::string& arguments = "") {
    Started started;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string commandLine = "\"" + exe + "\"" + (arguments.empty() ? "" : " " + arguments);
    const double begin = Now();
    if (!CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started.process))
        return started;
    Found found{started.process.dwProcessId, nullptr};
    while (Now() - begin < 30) {
        EnumWindows(FindVisible, reinterpret_cast<LPARAM>(&found));
        if (found.window) break;
        Sleep(1);
    }
    started.seconds = Now() - begin;
    started.window = found.window;
    return started;
}

void Stop(Started& started) {
    if (started.window) PostMessageA(started.window, WM_COMMAND, IDCANCEL, 0);
    if (WaitForSingleObject(started.process.hProcess, 10000) != WAIT_OBJECT_0)
        TerminateProcess(started.process.hProcess, 1);
    CloseHandle(started.process.hThread);
    CloseHandle(started.process.hProcess);
}

struct OtherWindow {
    DWORD processId;
    HWND except, window;
};

BOOL CALLBACK FindOtherVisible(HWND window, LPARAM data) {
    auto* found = reinterpret_cast<OtherWindow*>(data);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId != found->processId || window == found->except || !IsWindowVisible(window)) return TRUE;
    found->window = window;
    return FALSE;
}

struct Opened {
    double seconds = -1;  // -1: no dialog opened
    SIZE size{};          // of the dialog's window
};

// Sends a system-menu command to the main window and times it to the dialog shown and painted;
// then closes the dialog.
Opened OpenFromSystemMenu(const Started& app, WPARAM command, LPARAM lParam = 0) {
    const double begin = Now();
    PostMessageA(app.window, WM_SYSCOMMAND, command, lParam);
    OtherWindow found{app.process.dwProcessId, app.window, nullptr};
    while (!found.window && Now() - begin < 30) {
        EnumWindows(FindOtherVisible, reinterpret_cast<LPARAM>(&found));
        if (!found.window) Sleep(1);
    }
    WaitForInputIdle(app.process.hProcess, 30000);
    // Idle comes before the first paint, which waits for an empty queue: have it done now.
    RedrawWindow(found.window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    Opened opened;
    opened.seconds = Now() - begin;
    RECT frame{};
    GetWindowRect(found.window, &frame);
    opened.size = {frame.right - frame.left, frame.bottom - frame.top};
    PostMessageA(found.window, WM_COMMAND, IDCANCEL, 0);
    while (found.window && IsWindow(found.window) && Now() - begin < 60) Sleep(1);
    if (!found.window) opened.seconds = -1;
    return opened;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string Folder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gui_timings PATH-TO-Pollvane.exe\n");
        return 2;
    }
    const std::string pollvane = argv[1];
    // Ours, the minimal dialog, the minimal dialog that also initialises the common controls
    // (Pollvane must, before any window), and that program showing our main window's template
    // with no code of ours: the share of the start-up that the window itself takes.
    const struct {
        std::string exe, arguments;
    } programs[] = {
        {pollvane, ""},
        {Folder() + "minimal_dialog.exe", ""},
        {Folder() + "minimal_dialog_controls.exe", ""},
        {Folder() + "template_dialog.exe", std::to_string(IDD_MAIN_DIALOG)},
    };
    constexpr int programCount = 4;
    bool ok = true;

    // Alternate the programs so that drift of a shared machine hits all alike.
    std::vector<double> times[programCount];
    for (int round = 0; round < 9; ++round) {
        for (int program = 0; program < programCount; ++program) {
            Started started = Start(programs[program].exe, programs[program].arguments);
            if (!started.window) {
                std::fprintf(stderr, "no window from %s\n", programs[program].exe.c_str());
                return 1;
            }
            times[program].push_back(started.seconds);
            Stop(started);
        }
    }
    const double ours = Median(times[0]), minimal = Median(times[1]), controls = Median(times[2]),
                 window = Median(times[3]);
    const double startRatio = ours / controls;
    ok &= startRatio <= 1.25;
    const auto row = [](const char* label, double a, double b, const char* target, const char* result) {
        std::printf("%-48s %8.1fms %8.1fms %8.2f %8s %s\n", label, a * 1e3, b * 1e3, a / b, target, result);
    };
    std::printf("%-48s %10s %10s %8s %8s %s\n", "case", "ours", "floor", "ratio", "target", "");
    row("start to window, vs minimal dialog", ours, minimal, "-", "info");
    row("  minimal + common controls, vs minimal", controls, minimal, "-", "info");
    row("  our template, no code of ours, vs minimal", window, minimal, "-", "info");
    row("start to window, vs our template alone", ours, window, "-", "info");
    row("start to window, vs minimal + common controls", ours, controls, "<=1.25", startRatio <= 1.25 ? "PASS" : "MISS");

    // CREATE LINKS with long questions: the whole click against our composition alone. The rest
    // is the platform's: reading the controls and showing two wrapped multi-line texts.
    Started app = Start(pollvane);
    HWND question = GetDlgItem(app.window, IDC_QUESTION);
    HWND create = GetDlgItem(app.window, IDC_CREATE_LINKS);
    std::printf("\n%-12s %12s %12s %12s %10s\n", "question", "click", "composition", "controls", "link chars");
    for (const std::size_t size : {1024, 4096, 16384}) {
        std::string text;
        for (std::size_t i = 0; text.size() < size; ++i) text += (i % 9 == 8) ? ' ' : static_cast<char>('a' + i % 26);
        SendMessageA(question, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));

        pollvane::SurveyRecord survey;
        survey.question = text;
        const double composeBegin = Now();
        std::string link, code;
        for (int i = 0; i < 100; ++i) {
            link = pollvane::BuildChartLink(survey);
            code = pollvane::BuildWebsiteCode(link);
        }
        const double composition = (Now() - composeBegin) / 100;

        const double clickBegin = Now();
        SendMessageA(create, BM_CLICK, 0, 0);
        const double click = Now() - clickBegin;
        std::printf("%8zu B %10.2fms %10.4fms %10.2fms %10zu\n", size, click * 1e3, composition * 1e3,
                    (click - composition) * 1e3, link.size());
    }

    // The chart picture against the about box, both from their system-menu entries. Beside them,
    // what the dialog must do before any picture of ours: CREATE LINKS (clicked alone, with the
    // same alternating sizes, so that the link changes each time as it does here) and a blank
    // dialog of the same size in a program with no code of ours.
    SendMessageA(question, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("This is a question?"));
    const auto setSize = [&app](const char* x, const char* y) {
        SendMessageA(GetDlgItem(app.window, IDC_SIZE_X), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(x));
        SendMessageA(GetDlgItem(app.window, IDC_SIZE_Y), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(y));
    };
    const struct {
        const char* label;
        const char *x, *y;
    } sizes[] = {{"600 x 200", "600", "200"}, {"4000 x 4000", "4000", "4000"}};
    std::vector<double> about, links, picture[2];
    SIZE dialogSize[2]{};
    bool opened = true;
    constexpr int kDialogRounds = 9;  // the medians of nine: a window's showing varies a lot here
    for (int round = 0; round < kDialogRounds; ++round) {
        for (const auto& size : sizes) {
            setSize(size.x, size.y);
            const double clickBegin = Now();
            SendMessageA(create, BM_CLICK, 0, 0);
            links.push_back(Now() - clickBegin);
        }
    }
    for (int round = 0; round < kDialogRounds; ++round) {
        const Opened box = OpenFromSystemMenu(app, ID_SYSMENU_ABOUT);
        about.push_back(box.seconds);
        opened &= box.seconds >= 0;
        for (int i = 0; i < 2; ++i) {
            setSize(sizes[i].x, sizes[i].y);
            const Opened dialog = OpenFromSystemMenu(app, ID_SYSMENU_CHART_PICTURE);
            picture[i].push_back(dialog.seconds);
            dialogSize[i] = dialog.size;
            opened &= dialog.seconds >= 0;
        }
    }
    Stop(app);
    Started floorApp = Start(Folder() + "blank_picture_dialog.exe");
    std::vector<double> blank[2];
    for (int round = 0; round < kDialogRounds && floorApp.window; ++round) {
        for (int i = 0; i < 2; ++i) {
            const Opened dialog = OpenFromSystemMenu(floorApp, ID_SYSMENU_CHART_PICTURE,
                                                     MAKELPARAM(dialogSize[i].cx, dialogSize[i].cy));
            blank[i].push_back(dialog.seconds);
            opened &= dialog.seconds >= 0;
        }
    }
    Stop(floorApp);
    if (!opened || blank[0].empty()) {
        std::fprintf(stderr, "a dialog did not open\n");
        return 1;
    }
    const double aboutTime = Median(about), linksTime = Median(links);
    std::printf("\n%-48s %10s %10s %8s %8s %s\n", "dialog from its system-menu entry, painted", "ours", "about box",
                "ratio", "target", "");
    for (int i = 0; i < 2; ++i) {
        const double time = Median(picture[i]), floor = Median(blank[i]);
        const bool pass = time / aboutTime <= 3;
        ok &= pass;
        const std::string label = std::string("Chart Picture, ") + sizes[i].label + ", vs about box";
        const std::string floorLabel = "  blank dialog of its size (" + std::to_string(dialogSize[i].cx) + " x " +
                                       std::to_string(dialogSize[i].cy) + ")";
        row(label.c_str(), time, aboutTime, "<=3", pass ? "PASS" : "MISS");
        row(floorLabel.c_str(), floor, aboutTime, "-", "info");
        row("  CREATE LINKS, clicked alone", linksTime, aboutTime, "-", "info");
        row("  ours less the blank dialog and CREATE LINKS", time - floor - linksTime, aboutTime, "-", "info");
    }
    return ok ? 0 : 1;
}
