// The process entry: hands over to the one application object, constructed before this runs.
#include <windows.h>

#include "framework/application.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand) {
    auto* app = pollvane::framework::Application::Current();
    return app ? app->Run(instance, commandLine, showCommand) : 0;
}
