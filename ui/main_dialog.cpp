/*
 * Runs the program's main window. Controls are bound to the fields of a survey record; button
 * clicks go through a command table and system-menu picks through OnSysCommand. CreateLinks reads
 * the controls into the record, composes the chart link and website code, and writes them back.
 * Both the browser and the chart picture call it first, so they always use what is on screen.
 */
#include "ui/main_dialog.h"

#include <shellapi.h>

#include <string>

#include "chart/layout.h"
#include "core/chart_link.h"
#include "core/website_code.h"
#include "framework/message_box.h"
#include "ui/about_box.h"
#include "ui/chart_picture_dialog.h"

namespace pollvane {
namespace {

// ShowInBrowser calls the shell through this pointer; SetShellOpen replaces it, and a null
// argument restores ShellExecuteA.
ShellOpen shellOpen = ::ShellExecuteA;

// OnCommand looks up only BN_CLICKED here; an id not in the table falls through to
// Dialog::OnCommand.
const framework::Dialog::CommandRow<MainDialog> kCommands[] = {
    {IDC_CREATE_LINKS, &MainDialog::CreateLinks},
    {IDC_SHOW_IN_BROWSER, &MainDialog::ShowInBrowser},
    {IDC_LOAD, &MainDialog::Load},
    {IDC_SAVE, &MainDialog::Save},
};

}  // namespace

void SetShellOpen(ShellOpen open) { shellOpen = open ? open : ::ShellExecuteA; }

// Fifteen rows, with answers and percents 1 to 5 at indices 0 to 4, name the fields that
// ExchangeFields moves between the controls and survey_.
MainDialog::MainDialog(HWND owner)
    : Dialog(IDD_MAIN_DIALOG, owner),
      icon_(::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_APP))),
      bindings_{{
          {IDC_QUESTION, &survey_.question},
          {IDC_ANSWER1, &survey_.answers[0]},
          {IDC_ANSWER2, &survey_.answers[1]},
          {IDC_ANSWER3, &survey_.answers[2]},
          {IDC_ANSWER4, &survey_.answers[3]},
          {IDC_ANSWER5, &survey_.answers[4]},
          {IDC_PERCENT1, &survey_.percents[0]},
          {IDC_PERCENT2, &survey_.percents[1]},
          {IDC_PERCENT3, &survey_.percents[2]},
          {IDC_PERCENT4, &survey_.percents[3]},
          {IDC_PERCENT5, &survey_.percents[4]},
          {IDC_LINK_STRING, &survey_.linkString},
          {IDC_WEBSITE_STRING, &survey_.websiteString},
          {IDC_SIZE_X, &survey_.sizeX},
          {IDC_SIZE_Y, &survey_.sizeY},
      }} {}

bool MainDialog::OnInitDialog() {
    // Each entry in a group of its own; the about entry stays the last.
    AddSystemMenuEntry(IDS_SYSMENU_CHART_PICTURE, ID_SYSMENU_CHART_PICTURE);
    // Each call appends a separator before its entry, so adding the about entry second keeps it
    // last.
    AddSystemMenuEntry(IDS_SYSMENU_ABOUT, ID_SYSMENU_ABOUT);
    ::SendMessageA(Window(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    ::SendMessageA(Window(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    // The reset comes before the base call, which shows survey_, so every initialisation starts
    // from the defaults.
    survey_ = SurveyRecord{};
    return Dialog::OnInitDialog();  // shows the default survey; no link is composed yet
}

void MainDialog::AddSystemMenuEntry(UINT stringId, UINT command) {
    HMENU menu = ::GetSystemMenu(Window(), FALSE);
    // Without a system menu or the resource string, nothing is added, not even the separator.
    if (!menu) return;
    char text[256];
    if (::LoadStringA(::GetModuleHandleA(nullptr), stringId, text, sizeof text) <= 0) return;
    ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuA(menu, MF_STRING, command, text);
}

void MainDialog::CreateLinks() {
    // The website code is built from the new link, and both go back to the controls last so that
    // the user sees them.
    ExchangeFields(framework::Direction::ToRecord);  // a failure was reported; compose regardless
    survey_.linkString = BuildChartLink(survey_);
    survey_.websiteString = BuildWebsiteCode(survey_.linkString);
    ExchangeFields(framework::Direction::ToControls);
}

void MainDialog::ShowInBrowser() {
    // The link is rebuilt from the controls as they are now, not taken from an earlier click.
    CreateLinks();
    // Nothing to report when no browser opens: the link is on screen to copy.
    shellOpen(Window(), "open", ShellSafeLink(survey_.linkString).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void MainDialog::ShowChartPicture() {
    CreateLinks();
    // The size is checked after CreateLinks has read sizeX and sizeY, because ChartPictureDialog's
    // constructor requires an allowed size.
    if (!chart::IsPictureSizeAllowed(survey_.sizeX, survey_.sizeY)) {
        framework::ShowMessage(std::string(chart::kPictureSizeMessage));
        return;
    }
    // The dialog lays out its own scene from survey_ when it is built, and lives until RunModal
    // returns.
    ChartPictureDialog dialog(survey_);
    dialog.RunModal();
}

bool MainDialog::OnCommand(WORD id, WORD notification, HWND control) {
    if (notification == BN_CLICKED && Dispatch(kCommands, id)) return true;
    return Dialog::OnCommand(id, notification, control);
}

bool MainDialog::OnSysCommand(WPARAM command) {
    // The system keeps the four lowest bits of a menu command id for itself.
    switch (command & 0xFFF0) {
        case ID_SYSMENU_ABOUT:
            AboutBox().RunModal();
            return true;
        case ID_SYSMENU_CHART_PICTURE:
            ShowChartPicture();
            return true;
        // Returning false leaves other system commands, such as SC_CLOSE, to the default handling.
        default:
            return false;
    }
}

bool MainDialog::OnMessage(UINT message, WPARAM, LPARAM, INT_PTR& result) {
    switch (message) {
        case WM_PAINT:
            // Only the minimised window is painted here; otherwise false hands WM_PAINT on to
            // normal dialog painting.
            if (!::IsIconic(Window())) return false;
            PaintMinimised();
            return true;
        case WM_QUERYDRAGICON:
            // The icon returned through result is the one shown while the minimised window is
            // dragged.
            result = reinterpret_cast<INT_PTR>(icon_);
            return true;
        default:
            return false;
    }
}

void MainDialog::PaintMinimised() {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(Window(), &paint);
    ::SendMessageA(Window(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    ::GetClientRect(Window(), &client);
    const int iconWidth = ::GetSystemMetrics(SM_CXICON), iconHeight = ::GetSystemMetrics(SM_CYICON);
    ::DrawIcon(dc, (client.right - iconWidth + 1) / 2, (client.bottom - iconHeight + 1) / 2, icon_);
    ::EndPaint(Window(), &paint);
}

}  // namespace pollvane
