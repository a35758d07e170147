#pragma once

#include <windows.h>

#include <functional>
#include <utility>

#include "framework/application.h"

namespace pollvane::testkit {

// The application object of a test: the framework's real start-up (error mode, name and help path
// from this program's file), then the test's own body as the start-up routine.
class TestApplication : public framework::Application {
public:
    void Run(std::function<void()> body, const char* commandLine = "") {
        body_ = std::move(body);
        Application::Run(::GetModuleHandleA(nullptr), commandLine, SW_SHOWNORMAL);
        body_ = nullptr;
    }

protected:
    bool Start() override {
        if (body_) body_();
        return false;
    }

private:
    std::function<void()> body_;
};

}  // namespace pollvane::testkit
