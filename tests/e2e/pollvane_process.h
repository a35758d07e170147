#pragma once

// Runs the real Pollvane.exe in a process of its own and works its windows from outside: texts
// set and read with WM_SETTEXT and WM_GETTEXT, buttons clicked, keys pressed, message boxes and
// the common file dialogs found and answered. Every wait has a deadline: a case that waits past it
// fails, and the process is ended when its driver object goes, so a hung window never hangs the
// test run.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ui/resource_ids.h"

namespace pollvane::e2e {

// How long any single wait may take. Generous: a start under Wine takes about a second, a file
// dialog a little more, on a busy machine several times that.
inline constexpr std::chrono::milliseconds kPatience{15000};

// A wait that ran past its deadline, or a window that is not where it must be. The case fails
// with this text; the driver object then ends the process.
class DriverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Polls `condition` until it holds or `patience` has passed; returns whether it held.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds patience = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The program as built, the fault files, and the record of what the browser was given (each
// argument ended by a NUL byte), all in Windows form.
std::string ProgramPath();
std::string FaultPath(const std::string& name);
std::string BrowserRecordPath();
// A Unix path in Windows form: Wine maps the root of the Unix file system to drive Z:.
std::string WindowsPath(const std::string& unixPath);

// Files, read and written by the driver itself.
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// The names in `folder`, spelled as stored, sorted; "." and ".." left out.
std::vector<std::string> FolderNames(const std::string& folder);

// A fresh folder of its own for one case, removed with everything in it when the case ends.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

// A path of exactly `length` characters in `scratch`, ending in `extension`, its folders made.
// The folders stay short of the system's limit, so only the whole path is too long.
std::string PathOfLength(const ScratchFolder& scratch, std::size_t length, const std::string& extension);

// Holds a file open with no sharing, as another program might.
class HeldOpen {
public:
    explicit HeldOpen(const std::string& path);
    ~HeldOpen() { ::CloseHandle(handle_); }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

private:
    HANDLE handle_;
};

// A message box as it shows: caption and text.
struct MessageBoxSeen {
    HWND window = nullptr;
    std::string caption;
    std::string text;
};

// The fifteen controls that the main window exchanges with its record, with their texts.
using Fields = std::map<int, std::string>;

class Pollvane {
public:
    // Starts `program` (by default the one built) in `folder` (by default the driver's) and waits
    // for its main window.
    explicit Pollvane(const std::string& program = ProgramPath(), const std::string& folder = {},
                      const std::string& arguments = {});
    ~Pollvane();
    Pollvane(const Pollvane&) = delete;
    Pollvane& operator=(const Pollvane&) = delete;

    HWND MainWindow() const { return main_; }

    std::string Text(int controlId) const;
    void SetText(int controlId, const std::string& text);
    Fields ReadFields() const;
    // The id of the control that has the keyboard focus, 0 when none of the main window's has.
    int FocusId() const;
    // Moves the focus to a control as Tab would, and waits until it is there.
    void Focus(int controlId);

    // Clicks a button. Its command runs in Pollvane while the driver goes on to answer what it
    // opens; Finish waits for the command's end. One command at a time.
    void Click(int controlId);
    // The same for a button of another window of the process, such as a dialog.
    void ClickIn(HWND window, int controlId);
    // Waits until the clicked command has ended. A message box that shows meanwhile was not
    // expected: it fails the case with its text and is answered, so that the command can end.
    void Finish();
    // Click and Finish: a command that opens nothing.
    void Run(int controlId) {
        Click(controlId);
        Finish();
    }

    // The next message box of the process; the window that opened it waits until Answer.
    MessageBoxSeen WaitForMessageBox();
    // Presses a button of the box and waits until the box has gone.
    void Answer(const MessageBoxSeen& box, int button = IDOK);
    // WaitForMessageBox, Answer with OK, and the text it showed.
    std::string AnswerMessageBox();

    // The open or save dialog that the command has opened: the text of its file name box, and
    // its buttons. ChooseFile types `path` into the name box and confirms it.
    std::string FileDialogName() const;
    void ChooseFile(const std::string& path);
    void ConfirmFileDialog();
    // Picks the `index`-th (from 1) file type of the file dialog, as a user does in its list.
    void ChooseFileType(int index);
    void CancelFileDialog();
    // Clicks Save or Load and chooses `path`; the dialog's question whether to replace an
    // existing file is answered yes. The command goes on: answer what it shows, then Finish.
    void SaveAs(const std::string& path);
    void LoadFrom(const std::string& path);

    // A window of the process other than the main window, found by its caption, and the texts
    // of its visible controls in creation order.
    HWND WaitForWindow(const std::string& caption) const;
    std::vector<std::string> ChildTexts(HWND window) const;

    // Posts a key press to the control that has the keyboard focus.
    void PressKey(UINT key);

    bool Running() const;
    // The exit code of the process once it has ended (STILL_ACTIVE while it runs).
    DWORD ExitCode() const;
    // Waits for the process to end by itself; false when it is still running at the deadline.
    // A message box that shows meanwhile fails the case.
    bool WaitForExit();

private:
    std::vector<HWND> VisibleWindows() const;
    HWND FindMessageBox() const;
    HWND FindFileDialog() const;
    HWND WaitForFileDialog() const;
    HWND FileNameBox() const;
    HWND Control(int controlId) const;
    void EndCommandThread();
    // Ends the process if it still runs and lets go of it.
    void End();

    PROCESS_INFORMATION process_{};
    HWND main_ = nullptr;
    HANDLE command_ = nullptr;  // the driver thread that delivers a click; ends with the command
};

// Texts the window shows for the default survey, once composed.
extern const char kDefaultLink[];
extern const char kDefaultWebsite[];
// The default survey as the main window shows it.
Fields DefaultFields();

// Names each case of a parameterised test after the `name` of its row.
struct RowName {
    template <class Row>
    std::string operator()(const testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

// The img element that wraps `link`: "&" and '"' escaped, nothing else.
std::string ImgElement(const std::string& link);

}  // namespace pollvane::e2e
