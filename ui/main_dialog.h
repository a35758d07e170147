#pragma once

#include <windows.h>

#include <array>

#include "core/survey_record.h"
#include "framework/dialog.h"
#include "ui/survey_window.h"
#include "ui/resource_ids.h"

namespace pollvane {

// The main window: the survey's controls, the two composed texts and the commands on them.
class MainDialog : public framework::Dialog, public SurveyWindow {
public:
    explicit MainDialog(HWND owner = nullptr);

    SurveyRecord& Survey() override { return survey_; }
    bool ExchangeFields(framework::Direction direction) override {
        return Dialog::ExchangeFields(direction);
    }
    HWND Owner() const override { return Window(); }

    void CreateLinks() override;
    void ShowInBrowser();
    void Load() { LoadSurvey(*this); }
    void Save() { SaveSurvey(*this); }
    // The system menu's Chart Picture...: composes the links as CREATE LINKS does, then shows the
    // picture, or says why it cannot.
    void ShowChartPicture();

protected:
    Bindings FieldBindings() override { return {bindings_.data(), bindings_.size()}; }
    bool OnInitDialog() override;
    bool OnCommand(WORD id, WORD notification, HWND control) override;
    bool OnSysCommand(WPARAM command) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void AddSystemMenuEntry(UINT stringId, UINT command);
    void PaintMinimised();

    HICON icon_;  // shared by the whole program: never destroyed
    SurveyRecord survey_;
    // In exchange order, which decides what survives a failed exchange: the composed texts come
    // between the percentages and the sizes.
    const std::array<framework::Binding, 15> bindings_;
};

// Hands a link to the shell to open; a seam so that tests can see what the browser would get.
// Defaults to ShellExecuteA.
using ShellOpen = HINSTANCE(WINAPI*)(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters,
                                     LPCSTR folder, INT showCommand);
void SetShellOpen(ShellOpen open);

}  // namespace pollvane
