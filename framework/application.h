#pragma once

#include <windows.h>

#include <string>

namespace pollvane::framework {

class Dialog;

// The process's one application object. A program derives from it, defines one static instance,
// and does its work in Start, which runs the main window modally; there is no message loop of the
// application's own.
class Application {
public:
    // The standard Help command; F1 sends it to the main window, which passes it on to us.
    static constexpr WORD kHelpCommand = 0xE146;

    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The registered application object, or nullptr before one is constructed.
    static Application* Current();

    // The entry routine's part: error mode, application name, help path, then Start. Returns the
    // process exit code, which nothing reads.
    int Run(HINSTANCE instance, const char* commandLine, int showCommand);

    // Name of the executable without folder and last extension: the caption of every message box.
    const std::string& Name() const { return name_; }
    const std::string& HelpFilePath() const { return helpFilePath_; }
    HINSTANCE Instance() const { return instance_; }

    // The main window while it is open: the owner of message boxes and of other dialogs.
    HWND MainWindow() const;
    void SetMainDialog(const Dialog* dialog) { mainDialog_ = dialog; }

    // Commands that no window handled; true when one was.
    virtual bool OnCommand(WORD id);

    // Asks the focus window and its parents and owners for a help context and shows that topic.
    void ShowHelp();

    // Sets name and help path from an executable path; Run does this with the process's own.
    void SetModulePath(const std::string& path);

protected:
    // The start-up routine: runs the program. The result tells whether to run a message loop of
    // the application's own, which this framework does not offer: return false.
    virtual bool Start() = 0;

private:
    HINSTANCE instance_ = nullptr;
    std::string name_;
    std::string helpFilePath_;
    const Dialog* mainDialog_ = nullptr;
};

// The help engine call; a seam so that tests can watch the request, since Windows Help itself
// cannot be observed. Defaults to WinHelpA.
using HelpEngine = BOOL(WINAPI*)(HWND owner, LPCSTR helpFile, UINT command, ULONG_PTR data);
void SetHelpEngine(HelpEngine engine);

}  // namespace pollvane::framework
