#pragma once

#include <windows.h>

#include <string>

#include "core/survey_record.h"
#include "framework/field_exchange.h"

namespace pollvane {

// What the save and load commands need of the window that shows a survey.
class SurveyWindow {
public:
    virtual ~SurveyWindow() = default;
    virtual SurveyRecord& Survey() = 0;
    virtual bool ExchangeFields(framework::Direction direction) = 0;
    virtual void CreateLinks() = 0;
    virtual HWND Owner() const = 0;
};

// Shared by the commands that write files: "File Error!", the message for a file that cannot be
// opened.
void ReportCannotOpen();

// Whether `path`, the name `chosen` in the save dialog completed with an extension, may be
// written: the file dialog asked about replacing `chosen` only, so this asks about `path` when it
// differs and exists.
bool MayReplace(const std::string& chosen, const std::string& path);

// Asks for a survey file and shows the survey in it with its composed texts. "File Error!" when
// the file cannot be opened; a failing read escapes as FileError.
void LoadSurvey(SurveyWindow& window);

// Asks for a file name (".txt" appended when the name holds no ".txt") and writes the survey the
// window shows. "File Error!" when the file cannot be opened; a failing write escapes as FileError.
void SaveSurvey(SurveyWindow& window);

}  // namespace pollvane
