// The application object: its name and help path, the start-up steps, the main window it records.
#include "framework/application.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/gui_driver.h"
#include "framework/probe_dialog.h"
#include "framework/test_application.h"

namespace pollvane {
namespace {

using testkit::TestApplication;

struct ModulePathCase {
    const char* path;
    const char* name;
    const char* helpFile;
};

TEST(ApplicationName, IsTheFileNameWithoutFolderAndLastExtension) {
    const ModulePathCase cases[] = {
        {"C:\\Tools\\Pollvane.exe", "Pollvane", "C:\\Tools\\Pollvane.HLP"},
        {"C:\\Tools\\my.tool.exe", "my.tool", "C:\\Tools\\my.tool.HLP"},
        {"Z:\\a.b\\c.d\\Pollvane.EXE", "Pollvane", "Z:\\a.b\\c.d\\Pollvane.HLP"},
        {"Z:\\a.b\\noextension", "noextension", "Z:\\a.b\\noextension.HLP"},
        {"Z:/unix/style/tool.exe", "tool", "Z:/unix/style/tool.HLP"},
        {"Pollvane.exe", "Pollvane", "Pollvane.HLP"},
        {"C:\\Tools\\trailing.", "trailing", "C:\\Tools\\trailing.HLP"},
        {"C:\\Tools\\.exe", "", "C:\\Tools\\.HLP"},
        {"C:\\T\\Gr\xFC\xDF" "e.exe", "Gr\xFC\xDF" "e", "C:\\T\\Gr\xFC\xDF" "e.HLP"},
    };
    for (const auto& row : cases) {
        TestApplication app;
        app.SetModulePath(row.path);
        EXPECT_EQ(app.Name(), row.name) << row.path;
        EXPECT_EQ(app.HelpFilePath(), row.helpFile) << row.path;
    }
}

std::string ModulePath() {
    char path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length);
}

TEST(ApplicationStartUp, AddsTheErrorModeFlagsAndNamesItselfAfterTheProgram) {
    const UINT before = ::SetErrorMode(SEM_NOGPFAULTERRORBOX);
    TestApplication app;
    ASSERT_EQ(framework::Application::Current(), &app);
    int starts = 0;
    UINT during = 0;
    app.Run([&] {
        ++starts;
        during = ::GetErrorMode();
    }, "--ignored /arguments \"and more\"");
    ::SetErrorMode(before);

    EXPECT_EQ(starts, 1);
    EXPECT_EQ(during, SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX)
        << "0x8001 added, the flag already set kept";
    EXPECT_EQ(app.Name(), POLLVANE_PROGRAM_NAME);
    const std::string module = ModulePath();
    EXPECT_EQ(app.HelpFilePath(), module.substr(0, module.size() - 4) + ".HLP");
    EXPECT_EQ(app.Instance(), ::GetModuleHandleA(nullptr));
}

TEST(ApplicationObject, IsRegisteredForItsLifetime) {
    {
        TestApplication app;
        EXPECT_EQ(framework::Application::Current(), &app);
    }
    EXPECT_EQ(framework::Application::Current(), nullptr);
}

TEST(ApplicationObject, KnowsTheMainWindowOnlyWhileItIsOpen) {
    TestApplication app;
    testkit::ProbeDialog main;
    EXPECT_EQ(app.MainWindow(), nullptr);
    app.SetMainDialog(&main);
    EXPECT_EQ(app.MainWindow(), nullptr) << "not created yet";
    HWND during = nullptr;
    main.onInit = [&] {
        during = app.MainWindow();
        ::PostMessageA(main.Window(), WM_COMMAND, IDCANCEL, 0);
        return true;
    };
    testkit::Driver driver;
    driver.Run([&] { main.RunModal(); });
    EXPECT_NE(during, nullptr);
    EXPECT_EQ(app.MainWindow(), nullptr) << "destroyed";
}

TEST(ApplicationObject, TakesOnlyTheHelpCommandAmongUnhandledCommands) {
    TestApplication app;
    app.SetModulePath("Z:\\nowhere\\probe.exe");
    static int calls;
    calls = 0;
    framework::SetHelpEngine([](HWND, LPCSTR, UINT, ULONG_PTR) -> BOOL {
        ++calls;
        return TRUE;
    });
    EXPECT_FALSE(app.OnCommand(IDOK));
    EXPECT_FALSE(app.OnCommand(0xE145));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(app.OnCommand(framework::Application::kHelpCommand));
    EXPECT_EQ(calls, 1);
    framework::SetHelpEngine(nullptr);
}

}  // namespace
}  // namespace pollvane
