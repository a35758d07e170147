#include "framework/application.h"

#include "framework/dialog.h"
#include "framework/message_box.h"

namespace pollvane::framework {
namespace {

Application* theApplication = nullptr;
HelpEngine helpEngine = ::WinHelpA;

// The help context of the first of our dialogs on the way from `window` up through parents and
// owners; 0 when there is none.
DWORD HelpContextFrom(HWND window) {
    for (; window; window = ::GetParent(window)) {
        if (const Dialog* dialog = Dialog::FromWindow(window)) return dialog->HelpContext();
    }
    return 0;
}

}  // namespace

Application::Application() { theApplication = this; }

Application::~Application() {
    if (theApplication == this) theApplication = nullptr;
}

Application* Application::Current() { return theApplication; }

HWND Application::MainWindow() const { return mainDialog_ ? mainDialog_->Window() : nullptr; }

void SetHelpEngine(HelpEngine engine) { helpEngine = engine ? engine : ::WinHelpA; }

void Application::SetModulePath(const std::string& path) {
    const auto folderEnd = path.find_last_of("\\/");
    const auto fileStart = folderEnd == std::string::npos ? 0 : folderEnd + 1;
    const auto dot = path.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot >= fileStart;

    name_ = path.substr(fileStart, hasExtension ? dot - fileStart : std::string::npos);
    helpFilePath_ = path.substr(0, hasExtension ? dot : std::string::npos) + ".HLP";
}

int Application::Run(HINSTANCE instance, const char* /*commandLine: takes no arguments*/,
                     int /*showCommand: the main window shows itself*/) {
    instance_ = instance;
    // Drive-not-ready and open-file failures come back as ordinary errors, never as system boxes.
    ::SetErrorMode(::SetErrorMode(0) | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    SetModulePath(path);

    Start();
    return 0;
}

bool Application::OnCommand(WORD id) {
    if (id != kHelpCommand) return false;
    ShowHelp();
    return true;
}

void Application::ShowHelp() {
    const DWORD context = HelpContextFrom(::GetFocus() ? ::GetFocus() : ::GetActiveWindow());
    if (!helpEngine(MainWindow(), helpFilePath_.c_str(), HELP_CONTEXT, context))
        ShowMessage("Failed to launch help.");
}

}  // namespace pollvane::framework
