#pragma once

#include "framework/dialog.h"
#include "ui/resource_ids.h"

namespace pollvane {

// Names the program and its version. Nothing to exchange and no commands beyond OK and Cancel;
// the framework makes the main window its owner.
class AboutBox : public framework::Dialog {
public:
    AboutBox() : Dialog(IDD_ABOUT) {}
};

}  // namespace pollvane
