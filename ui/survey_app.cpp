#include "ui/survey_app.h"

#include <commctrl.h>

#include "ui/main_dialog.h"

namespace pollvane {

bool SurveyApp::Start() {
    ::InitCommonControls();
    MainDialog window;
    SetMainDialog(&window);
    window.RunModal();  // OK, Cancel and a failed creation all end the program alike
    SetMainDialog(nullptr);
    return false;
}

}  // namespace pollvane
