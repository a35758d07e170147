#pragma once

#include "framework/application.h"

namespace pollvane {

// Runs the main window for the program's whole interactive life.
class SurveyApp : public framework::Application {
protected:
    bool Start() override;
};

}  // namespace pollvane
