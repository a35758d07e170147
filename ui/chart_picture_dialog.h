#pragma once

#include <windows.h>

#include <string>

#include "chart/scene.h"
#include "core/survey_record.h"
#include "framework/dialog.h"
#include "ui/resource_ids.h"

namespace pollvane {

// Shows the chart picture of a survey at its own size, scrolled rather than scaled where the
// work area is too small for it, and saves it (PNG or SVG) or copies it to the clipboard. The
// framework makes the main window its owner.
class ChartPictureDialog : public framework::Dialog {
public:
    // Lays out and paints the picture of `survey`, whose size must be allowed
    // (chart::IsPictureSizeAllowed). Throws when the painter fails.
    explicit ChartPictureDialog(const SurveyRecord& survey);

    void SaveAs();
    void Copy();

protected:
    bool OnInitDialog() override;
    bool OnCommand(WORD id, WORD notification, HWND control) override;

private:
    void FitToPicture();

    chart::Scene scene_;
    std::string dib_;  // the painted picture, as the clipboard's CF_DIB holds it
};

}  // namespace pollvane
