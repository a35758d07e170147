#include <windows.h>
#include <commdlg.h>

#include "framework/message_box.h"
#include "ui/survey_window.h"
#include "storage/win32_file.h"

namespace pollvane {
namespace {

constexpr char kTextFilter[] = "Text\0*.txt\0";

OPENFILENAMEA FileDialogSettings(HWND owner, char* path, DWORD pathSize, DWORD flags) {
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = kTextFilter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path;
    dialog.nMaxFile = pathSize;
    dialog.Flags = flags;
    return dialog;
}

// The name as saved: ".txt" appended unless those four characters stand anywhere in it already.
std::string WithTextExtension(std::string path) {
    if (path.find(".txt") == std::string::npos) path += ".txt";
    return path;
}

}  // namespace

void ReportCannotOpen() { framework::ShowMessage("File Error!", MB_OK | MB_ICONEXCLAMATION); }

bool MayReplace(const std::string& chosen, const std::string& path) {
    if (chosen == path || ::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    return framework::ShowMessage(path + " already exists.\nDo you want to replace it?", MB_YESNO) == IDYES;
}

void LoadSurvey(SurveyWindow& window) {
    char path[MAX_PATH] = "";
    auto dialog = FileDialogSettings(window.Owner(), path, sizeof path, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    if (!::GetOpenFileNameA(&dialog)) return;

    const auto file = Win32InputFile::Open(path);
    if (!file) return ReportCannotOpen();
    // What the window showed is replaced without being read first.
    ReadSurveyFile(*file, window.Survey());
    window.ExchangeFields(framework::Direction::ToControls);
    window.CreateLinks();
}  // the file stays ours until the texts are composed

void SaveSurvey(SurveyWindow& window) {
    char chosen[1024] = "Question_1.txt";
    auto dialog = FileDialogSettings(window.Owner(), chosen, sizeof chosen, OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT);
    if (!::GetSaveFileNameA(&dialog)) return;

    const auto path = WithTextExtension(chosen);
    if (!MayReplace(chosen, path)) return;
    const auto file = Win32OutputFile::Create(path);
    if (!file) return ReportCannotOpen();
    // A number field without an integer has been reported by the exchange; what the record holds
    // is saved all the same.
    window.ExchangeFields(framework::Direction::ToRecord);
    WriteSurveyFile(*file, window.Survey());
    file->Close();
}

}  // namespace pollvane
