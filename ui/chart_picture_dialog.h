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
    // Lays out the picture of `survey`, whose size must be allowed (chart::IsPictureSizeAllowed).
    explicit ChartPictureDialog(const SurveyRecord& survey);

    void SaveAs();
    void Copy();

    // The part of the picture that the picture control shows, painted when it comes into view:
    // opening and scrolling cost only the pixels on the screen, whatever the picture's size.
    struct ShownPart {
        const chart::Scene* scene = nullptr;
        RECT part{};  // in the picture's pixels
        std::string dib;  // that part, as chart::RenderDib paints it
        int wheelRest = 0;  // wheel movement short of a whole line, kept for the next message
        bool failing = false;  // painting failed, and was told, since the last success
    };

protected:
    // Fails (the dialog does not open, and says why) when the painter fails.
    bool OnInitDialog() override;
    bool OnCommand(WORD id, WORD notification, HWND control) override;

private:
    void FitToPicture();
    std::string PaintWhole() const;

    chart::Scene scene_;
    ShownPart shown_;
};

}  // namespace pollvane
