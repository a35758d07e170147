// The program's one application object.
#include "ui/survey_app.h"

static pollvane::SurveyApp theApp;
