# In-process tests of the dialog framework and of the windows, under Wine on a virtual display.
# Each program compiles in the real resources: the windows are built from their templates.

pollvane_test(framework_tests
  framework/gui_driver.cpp
  framework/application_test.cpp
  framework/message_box_test.cpp
  framework/dialog_test.cpp
  framework/field_exchange_test.cpp
  ${POLLVANE_RESOURCES})
target_link_libraries(framework_tests PRIVATE pollvane_win32)
target_compile_definitions(framework_tests PRIVATE POLLVANE_PROGRAM_NAME="framework_tests")

pollvane_test(ui_tests
  framework/gui_driver.cpp
  ui/main_window_fixture.cpp
  ui/main_dialog_test.cpp
  ui/about_box_test.cpp
  ui/survey_app_test.cpp
  ui/resources_test.cpp
  ui/label_fit_test.cpp
  ${POLLVANE_RESOURCES})
target_link_libraries(ui_tests PRIVATE pollvane_win32 version)
# The resources are read back from the built program as well as from this one.
add_dependencies(ui_tests Pollvane)
target_compile_definitions(ui_tests PRIVATE POLLVANE_PROGRAM_NAME="ui_tests"
  POLLVANE_EXE="$<TARGET_FILE:Pollvane>")

# The keyboard focus is one for the whole Wine session, whatever the display: another GUI program
# running beside these would take it away from their windows. Each script has its own deadline
# well below the time-out; the time-out only stops a process that hangs anyway.
set_tests_properties(framework_tests ui_tests PROPERTIES RUN_SERIAL TRUE TIMEOUT 120)
