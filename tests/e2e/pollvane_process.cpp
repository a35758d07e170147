/*
 * Starts Pollvane as a child process and drives it entirely from outside through window messages,
 * plus the file and folder helpers that its end-to-end cases use. The constructor launches the
 * program, puts it in a job that dies with the driver, and polls until its main dialog shows.
 * Reads and writes go through SendMessageTimeout, so a hung window raises DriverError instead of
 * blocking. A click runs on a thread of its own held in command_, while the calling thread finds
 * and answers the message boxes and file dialogs it opens. Each Click or ClickIn needs a Finish
 * before the next one, and End, also run by the destructor, kills whatever is left.
 */
#include "e2e/pollvane_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace pollvane::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// How long one message to a window of Pollvane may take; a window that does not answer in this
// time is hung, and the case fails instead of waiting.
constexpr UINT kMessageTimeoutMs = 5000;
// Step between checks of the click thread in Finish; it is also the timeout of each
// WaitForSingleObject there.
constexpr auto kPoll = std::chrono::milliseconds(10);

// The file name box of the common file dialogs: an Edit in a ComboBox in a ComboBoxEx32, all of
// them with this id; in older layouts the id is the Edit's own.
constexpr int kFileNameId = 0x47C;
// The message box's text.
constexpr int kMessageTextId = 0xFFFF;

// The controls that ReadFields reads. Their order does not matter, since Fields is a map keyed by
// id.
constexpr int kBoundControls[] = {
    IDC_QUESTION, IDC_ANSWER1, IDC_ANSWER2, IDC_ANSWER3, IDC_ANSWER4, IDC_ANSWER5,
    IDC_PERCENT1, IDC_PERCENT2, IDC_PERCENT3, IDC_PERCENT4, IDC_PERCENT5,
    IDC_LINK_STRING, IDC_WEBSITE_STRING, IDC_SIZE_X, IDC_SIZE_Y};

std::string ClassOf(HWND window) {
    // The buffer starts zeroed, so the string is terminated even if the call writes nothing.
    char name[64] = "";
    ::GetClassNameA(window, name, sizeof name);
    return name;
}

// The window's text, from another process: WM_GETTEXT with a time limit.
std::string TextOf(HWND window) {
    DWORD_PTR length = 0;
    // SMTO_ABORTIFHUNG returns at once for a hung window; a zero return means no answer and
    // throws.
    if (!::SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &length))
        throw DriverError("a window of Pollvane does not answer WM_GETTEXTLENGTH");
    // One byte more than the length, for the NUL that WM_GETTEXT writes; text.size() is passed as
    // the buffer size.
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    if (!::SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                               SMTO_ABORTIFHUNG, kMessageTimeoutMs, &copied))
        throw DriverError("a window of Pollvane does not answer WM_GETTEXT");
    // Keeps only what was copied, and never more than first reported: if the text grew to 15 after
    // a reported length of 10, the copy stops at 10 and so does the result.
    text.resize(std::min<std::size_t>(copied, length));
    return text;
}

std::string LastErrorText(const std::string& what) {
    // Reads the thread's last error, so call it straight after the failing API call.
    return what + " (error " + std::to_string(::GetLastError()) + ")";
}

// Kills every Pollvane that a driver started should the driver itself end abruptly.
HANDLE KillOnDriverExit() {
    // A function-local static, so the job is made once per driver process. Its handle is never
    // closed, which leaves the kill-on-close limit to act only when the driver process itself
    // ends.
    static const HANDLE job = [] {
        HANDLE created = ::CreateJobObjectA(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (created) ::SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return created;
    }();
    return job;
}

// In/out record for FindMainWindow: the process to match in, the window found out.
struct MainWindowSearch {
    DWORD processId;
    HWND found = nullptr;
};

// Returning FALSE stops EnumWindows at the first visible "#32770" dialog of the process whose
// caption is exactly "Pollvane". A 16-byte caption buffer is enough for that, and a longer caption
// cannot equal it.
BOOL CALLBACK FindMainWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<MainWindowSearch*>(parameter);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    char caption[16] = "";
    ::GetWindowTextA(window, caption, sizeof caption);  // our own process asks: no message is sent
    if (processId != search->processId || !::IsWindowVisible(window) || ClassOf(window) != "#32770" ||
        std::string(caption) != "Pollvane")
        return TRUE;
    search->found = window;
    return FALSE;
}

// Always returns TRUE, so every window is visited; invisible ones are skipped.
BOOL CALLBACK CollectVisible(HWND window, LPARAM list) {
    if (::IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

// Depth first: files are deleted and subfolders emptied before each folder is removed, since
// RemoveDirectoryA needs an empty folder. Failures are ignored.
void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA entry;
    HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            if (name == "." || name == "..") continue;
            const std::string path = folder + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(path);
            else ::DeleteFileA(path.c_str());
        } while (::FindNextFileA(search, &entry));
        ::FindClose(search);
    }
    ::RemoveDirectoryA(folder.c_str());
}

}  // namespace

std::string WindowsPath(const std::string& unixPath) {
    if (unixPath.empty() || unixPath[0] != '/') return unixPath;
    std::string path = "Z:" + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// These paths come from the POLLVANE_* macros of the build, passed through WindowsPath.
std::string ProgramPath() { return WindowsPath(POLLVANE_EXE); }
std::string FaultPath(const std::string& name) { return WindowsPath(POLLVANE_E2E_FAULTS) + "\\" + name; }
std::string BrowserRecordPath() { return WindowsPath(POLLVANE_E2E_BROWSER_LOG); }

std::string ReadBytes(const std::string& path) {
    // Opened with read sharing only, so a file held by HeldOpen (no sharing) cannot be read and
    // throws.
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw DriverError(LastErrorText("cannot read " + path));
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    ::CloseHandle(file);
    return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // CREATE_ALWAYS creates the file or truncates an existing one. A short or failed write throws
    // after the handle is closed.
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw DriverError(LastErrorText("cannot write " + path));
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    if (!ok || written != bytes.size()) throw DriverError("cannot write " + path);
}

// True for folders as well as files.
bool Exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &entry);
    // A missing folder yields an empty list, not an error.
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = entry.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (::FindNextFileA(search, &entry));
    ::FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

ScratchFolder::ScratchFolder() {
    // One counter for every scratch folder of this process, so successive cases get "\1", "\2",
    // and so on below the run folder. GetTempPathA ends its result with a backslash.
    static int made = 0;
    char temp[MAX_PATH];
    ::GetTempPathA(sizeof temp, temp);
    // Below a folder of this run, so that parallel runs in one Wine prefix never meet.
    const std::string run = std::string(temp) + "pollvane-e2e-" + std::to_string(::GetCurrentProcessId());
    ::CreateDirectoryA(run.c_str(), nullptr);
    // Wine reuses process ids, and a run that was killed leaves its folders behind: skip those.
    for (;;) {
        path_ = run + "\\" + std::to_string(++made);
        // A leftover folder fails with ERROR_ALREADY_EXISTS and the loop takes the next number;
        // any other failure throws.
        if (::CreateDirectoryA(path_.c_str(), nullptr)) break;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) throw DriverError(LastErrorText("cannot create " + path_));
    }
}

ScratchFolder::~ScratchFolder() {
    RemoveTree(path_);
    // The run's folder goes with its last case.
    ::RemoveDirectoryA(path_.substr(0, path_.find_last_of('\\')).c_str());
}

// The loop adds 61-character levels while fewer than 101 characters remain for the name. With a
// 40-character scratch path, length 260 and ".txt", the folder grows to 101 and then 162, and the
// name gets 93 'n's: 162+1+93+4 = 260. The length must exceed the starting folder plus the
// separator and extension.
std::string PathOfLength(const ScratchFolder& scratch, std::size_t length, const std::string& extension) {
    std::string folder = scratch.Path();
    while (folder.size() + 1 + 100 < length) {
        folder += "\\" + std::string(60, 'd');
        if (!::CreateDirectoryA(folder.c_str(), nullptr)) throw DriverError("cannot create " + folder);
    }
    return folder + "\\" + std::string(length - folder.size() - 1 - extension.size(), 'n') + extension;
}

HeldOpen::HeldOpen(const std::string& path)
    : handle_(::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE) throw DriverError("cannot hold " + path);
}

Pollvane::Pollvane(const std::string& program, const std::string& folder, const std::string& arguments) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // The program path is quoted so that spaces in it stay one argument.
    std::string commandLine = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
    // No handles are inherited. An empty folder makes the child start in the driver's current
    // directory.
    if (!::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &process_))
        throw DriverError(LastErrorText("cannot start " + program));
    ::AssignProcessToJobObject(KillOnDriverExit(), process_.hProcess);

    MainWindowSearch search{process_.dwProcessId};
    // The wait also ends as soon as the process exits, so a crash at start does not cost the whole
    // patience.
    const bool shown = WaitUntil([&] {
        ::EnumWindows(&FindMainWindow, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr || !Running();
    });
    if (!shown || !search.found) {
        const bool ended = !Running();
        // The destructor does not run when a constructor throws, so the process is ended here.
        End();
        throw DriverError(ended ? "Pollvane ended before it showed its main window"
                                : "Pollvane's main window did not show");
    }
    main_ = search.found;
}

Pollvane::~Pollvane() { End(); }

// Termination comes before EndCommandThread so that a pending click send can return. Resetting
// process_ makes a second End do nothing.
void Pollvane::End() {
    if (Running()) {
        ::TerminateProcess(process_.hProcess, 1);
        ::WaitForSingleObject(process_.hProcess, static_cast<DWORD>(kPatience.count()));
    }
    EndCommandThread();
    if (process_.hThread) ::CloseHandle(process_.hThread);
    if (process_.hProcess) ::CloseHandle(process_.hProcess);
    process_ = {};
}

bool Pollvane::Running() const {
    // A zero timeout only polls; with no process handle the answer is false.
    return process_.hProcess && ::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

DWORD Pollvane::ExitCode() const {
    // Stays STILL_ACTIVE when there is no process handle.
    DWORD code = STILL_ACTIVE;
    if (process_.hProcess) ::GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

HWND Pollvane::Control(int controlId) const {
    // GetDlgItem works across processes. A missing id throws instead of returning null.
    HWND control = ::GetDlgItem(main_, controlId);
    if (!control) throw DriverError("the main window has no control " + std::to_string(controlId));
    return control;
}

std::string Pollvane::Text(int controlId) const { return TextOf(Control(controlId)); }

void Pollvane::SetText(int controlId, const std::string& text) {
    DWORD_PTR result = 0;
    // An edit returns zero when it refuses the text, for example when the text exceeds its limit;
    // that throws, as a timeout does.
    if (!::SendMessageTimeoutA(Control(controlId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                               SMTO_ABORTIFHUNG, kMessageTimeoutMs, &result) ||
        !result)
        throw DriverError("control " + std::to_string(controlId) + " did not take its text");
}

Fields Pollvane::ReadFields() const {
    Fields fields;
    for (int id : kBoundControls) fields[id] = Text(id);
    return fields;
}

int Pollvane::FocusId() const {
    // Looks only at the process's first thread. Focus on a window that is not a direct child of
    // main_ reports 0.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!::GetGUIThreadInfo(process_.dwThreadId, &info) || !info.hwndFocus ||
        ::GetParent(info.hwndFocus) != main_)
        return 0;
    return ::GetDlgCtrlID(info.hwndFocus);
}

void Pollvane::Focus(int controlId) {
    ::PostMessageA(main_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Control(controlId)), TRUE);
    if (!WaitUntil([&] { return FocusId() == controlId; }))
        throw DriverError("control " + std::to_string(controlId) + " did not take the focus");
}

namespace {

// A click is sent, not posted, from a thread of its own: the send returns only when the command
// that the click runs has ended, whatever boxes and dialogs it opened on the way, which tells the
// driver exactly when the command is over. Meanwhile the driver's own thread answers those boxes.
DWORD WINAPI DeliverClick(void* button) {
    // SMTO_NORMAL, since the command may sit in modal loops for long. The timeout of twice
    // kPatience lets Finish's own deadline of kPatience fire first.
    DWORD_PTR result = 0;
    ::SendMessageTimeoutA(static_cast<HWND>(button), BM_CLICK, 0, 0, SMTO_NORMAL,
                          static_cast<UINT>(2 * kPatience.count()), &result);
    return 0;
}

}  // namespace

void Pollvane::Click(int controlId) { ClickIn(main_, controlId); }

void Pollvane::ClickIn(HWND window, int controlId) {
    // Only one click thread at a time. command_ is owned until Finish or EndCommandThread closes
    // it.
    if (command_) throw DriverError("a command is still running");
    HWND button = ::GetDlgItem(window, controlId);
    if (!button) throw DriverError("the window has no control " + std::to_string(controlId));
    command_ = ::CreateThread(nullptr, 0, &DeliverClick, button, 0, nullptr);
    if (!command_) throw DriverError(LastErrorText("cannot start the click"));
}

void Pollvane::Finish() {
    if (!command_) throw DriverError("no command is running");
    const auto deadline = Clock::now() + kPatience;
    // Each turn answers an unexpected box with OK, failing the case, and waits for it to hide.
    // Past kPatience it throws and leaves command_ set for End to collect.
    while (::WaitForSingleObject(command_, static_cast<DWORD>(kPoll.count())) == WAIT_TIMEOUT) {
        if (HWND box = FindMessageBox()) {
            const std::string text = TextOf(::GetDlgItem(box, kMessageTextId));
            ADD_FAILURE() << "unexpected message box: " << text;
            ::PostMessageA(box, WM_COMMAND, IDOK, 0);
            WaitUntil([&] { return !::IsWindowVisible(box); });
        }
        if (Clock::now() > deadline) throw DriverError("the command did not end");
    }
    ::CloseHandle(std::exchange(command_, nullptr));
}

void Pollvane::EndCommandThread() {
    // Waits up to kPatience, then closes the handle whether or not the thread has ended.
    if (!command_) return;
    // The send returns once the process has gone; a thread that still will not end is left.
    ::WaitForSingleObject(command_, static_cast<DWORD>(kPatience.count()));
    ::CloseHandle(std::exchange(command_, nullptr));
}

std::vector<HWND> Pollvane::VisibleWindows() const {
    std::vector<HWND> windows;
    ::EnumThreadWindows(process_.dwThreadId, &CollectVisible, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

HWND Pollvane::FindMessageBox() const {
    for (HWND window : VisibleWindows()) {
        // A file dialog is excluded by its file name box, so it is never taken for a message box.
        if (window != main_ && ClassOf(window) == "#32770" && ::GetDlgItem(window, kMessageTextId) &&
            !::GetDlgItem(window, kFileNameId))
            return window;
    }
    return nullptr;
}

HWND Pollvane::FindFileDialog() const {
    for (HWND window : VisibleWindows()) {
        if (window != main_ && ClassOf(window) == "#32770" && ::GetDlgItem(window, kFileNameId)) return window;
    }
    return nullptr;
}

MessageBoxSeen Pollvane::WaitForMessageBox() {
    HWND box = nullptr;
    // Stops early when the process ends. The caption is the box's own text, and the body is its
    // text control.
    if (!WaitUntil([&] { return (box = FindMessageBox()) != nullptr || !Running(); }) || !box)
        throw DriverError(Running() ? "no message box showed" : "Pollvane ended instead of showing a message box");
    return {box, TextOf(box), TextOf(::GetDlgItem(box, kMessageTextId))};
}

void Pollvane::Answer(const MessageBoxSeen& box, int button) {
    ::PostMessageA(box.window, WM_COMMAND, static_cast<WPARAM>(button), 0);
    // Posting the button's id is taken as the press. The box counts as gone once destroyed or
    // hidden.
    if (!WaitUntil([&] { return !::IsWindow(box.window) || !::IsWindowVisible(box.window); }))
        throw DriverError("the message box \"" + box.text + "\" did not close");
}

std::string Pollvane::AnswerMessageBox() {
    const auto box = WaitForMessageBox();
    Answer(box);
    return box.text;
}

HWND Pollvane::WaitForFileDialog() const {
    HWND dialog = nullptr;
    // This wait does not stop early if the process ends; it lasts the full patience.
    if (!WaitUntil([&] { return (dialog = FindFileDialog()) != nullptr; }))
        throw DriverError("no file dialog showed");
    return dialog;
}

HWND Pollvane::FileNameBox() const {
    HWND nameBox = ::GetDlgItem(WaitForFileDialog(), kFileNameId);
    // Goes down ComboBoxEx32, then ComboBox, then Edit. Without a ComboBox child, the window with
    // the id is taken as the Edit itself.
    if (HWND combo = ::FindWindowExA(nameBox, nullptr, "ComboBox", nullptr))
        nameBox = ::FindWindowExA(combo, nullptr, "Edit", nullptr);
    if (!nameBox) throw DriverError("the file dialog has no name box");
    return nameBox;
}

std::string Pollvane::FileDialogName() const { return TextOf(FileNameBox()); }

void Pollvane::ChooseFile(const std::string& path) {
    DWORD_PTR result = 0;
    // Only the delivery of the text is checked, not the control's result.
    if (!::SendMessageTimeoutA(FileNameBox(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()),
                               SMTO_ABORTIFHUNG, kMessageTimeoutMs, &result))
        throw DriverError("the file dialog's name box did not take the path");
    ConfirmFileDialog();
}

void Pollvane::ConfirmFileDialog() { ::PostMessageA(WaitForFileDialog(), WM_COMMAND, IDOK, 0); }

// The index counts from 1, the list from 0: index 2 selects entry 1. CB_SETCURSEL notifies nobody,
// hence the two WM_COMMANDs that follow.
void Pollvane::ChooseFileType(int index) {
    constexpr int kFileTypeId = 0x470;  // the common file dialog's type list
    HWND dialog = WaitForFileDialog();
    HWND types = ::GetDlgItem(dialog, kFileTypeId);
    if (!types) throw DriverError("the file dialog has no list of file types");
    // The dialog fills in its controls after it shows: wait for its name, the last of them.
    if (!WaitUntil([&] { return !FileDialogName().empty(); })) throw DriverError("the file dialog shows no name");
    DWORD_PTR result = 0;
    ::SendMessageTimeoutA(types, CB_SETCURSEL, static_cast<WPARAM>(index - 1), 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs,
                          &result);
    // What the list tells its dialog when a user picks an entry and the drop-down closes.
    for (const WORD notification : {WORD{CBN_SELCHANGE}, WORD{CBN_SELENDOK}}) {
        ::SendMessageTimeoutA(dialog, WM_COMMAND, MAKEWPARAM(kFileTypeId, notification),
                              reinterpret_cast<LPARAM>(types), SMTO_ABORTIFHUNG, kMessageTimeoutMs, &result);
    }
    ::SendMessageTimeoutA(types, CB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &result);
    // result now holds CB_GETCURSEL's answer, which must be the selected entry.
    if (result != static_cast<DWORD_PTR>(index - 1)) throw DriverError("the file dialog did not take the file type");
}

void Pollvane::CancelFileDialog() { ::PostMessageA(WaitForFileDialog(), WM_COMMAND, IDCANCEL, 0); }

void Pollvane::SaveAs(const std::string& path) {
    // Checked before clicking, since after the save the file exists anyway; the replace question
    // is expected only for a file that existed.
    const bool replacing = Exists(path);
    Click(IDC_SAVE);
    ChooseFile(path);
    if (replacing) Answer(WaitForMessageBox(), IDYES);
}

void Pollvane::LoadFrom(const std::string& path) {
    Click(IDC_LOAD);
    ChooseFile(path);
}

HWND Pollvane::WaitForWindow(const std::string& caption) const {
    HWND found = nullptr;
    // When several visible windows carry the caption, the last one enumerated wins.
    WaitUntil([&] {
        for (HWND window : VisibleWindows()) {
            if (window != main_ && TextOf(window) == caption) found = window;
        }
        return found != nullptr;
    });
    if (!found) throw DriverError("no window \"" + caption + "\" showed");
    return found;
}

std::vector<std::string> Pollvane::ChildTexts(HWND window) const {
    std::vector<HWND> children;
    ::EnumChildWindows(window, &CollectVisible, reinterpret_cast<LPARAM>(&children));
    std::vector<std::string> texts;
    for (HWND child : children) texts.push_back(TextOf(child));
    return texts;
}

void Pollvane::PressKey(UINT key) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!::GetGUIThreadInfo(process_.dwThreadId, &info) || !info.hwndFocus)
        throw DriverError("no window of Pollvane has the keyboard focus");
    const UINT scan = ::MapVirtualKeyA(key, MAPVK_VK_TO_VSC);
    ::PostMessageA(info.hwndFocus, WM_KEYDOWN, key, static_cast<LPARAM>(1 | (scan << 16)));
    ::PostMessageA(info.hwndFocus, WM_KEYUP, key, static_cast<LPARAM>(1 | (scan << 16) | (3u << 30)));
}

bool Pollvane::WaitForExit() {
    const bool ended = WaitUntil([&] {
        // Any box that shows is answered with OK on every poll, so the process can go on to exit.
        if (HWND box = FindMessageBox()) {
            ADD_FAILURE() << "unexpected message box: " << TextOf(::GetDlgItem(box, kMessageTextId));
            ::PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
        return !Running();
    });
    // Once the process has gone, the click thread's send has returned and the thread can be
    // collected.
    if (ended && command_) EndCommandThread();
    return ended;
}

// Spaces appear as '+', as Plus turns them in the tests.
const char kDefaultLink[] =
    "http://quickchart.io/chart?chs=600x200&cht=p3&chtt=This+is+a+question?&chd=t:5,15,25,40,15"
    "&chl=Option+1+was+selected+(5%)|Option+2+was+selected+(15%)|Option+3+was+selected+(25%)"
    "|Option+4+was+selected+(40%)|Option+5+was+selected+(15%)";
// Equal to ImgElement(kDefaultLink).
const char kDefaultWebsite[] =
    "<img src=\"http://quickchart.io/chart?chs=600x200&amp;cht=p3&amp;chtt=This+is+a+question?"
    "&amp;chd=t:5,15,25,40,15&amp;chl=Option+1+was+selected+(5%)|Option+2+was+selected+(15%)"
    "|Option+3+was+selected+(25%)|Option+4+was+selected+(40%)|Option+5+was+selected+(15%)\""
    " alt=\"Sample chart\" />";

Fields DefaultFields() {
    // The link and website boxes are empty until the links are created.
    return {{IDC_QUESTION, "This is a question?"},
            {IDC_ANSWER1, "Option 1 was selected"}, {IDC_ANSWER2, "Option 2 was selected"},
            {IDC_ANSWER3, "Option 3 was selected"}, {IDC_ANSWER4, "Option 4 was selected"},
            {IDC_ANSWER5, "Option 5 was selected"},
            {IDC_PERCENT1, "5"}, {IDC_PERCENT2, "15"}, {IDC_PERCENT3, "25"}, {IDC_PERCENT4, "40"},
            {IDC_PERCENT5, "15"},
            {IDC_LINK_STRING, ""}, {IDC_WEBSITE_STRING, ""},
            {IDC_SIZE_X, "600"}, {IDC_SIZE_Y, "200"}};
}

// Escapes character by character: "a&b\"" becomes "a&amp;b&quot;". IsImgElementOf in the tests
// undoes exactly these two escapes.
std::string ImgElement(const std::string& link) {
    std::string escaped;
    for (char c : link) {
        if (c == '&') escaped += "&amp;";
        else if (c == '"') escaped += "&quot;";
        else escaped += c;
    }
    return "<img src=\"" + escaped + "\" alt=\"Sample chart\" />";
}

}  // namespace pollvane::e2e
