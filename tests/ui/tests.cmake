# In-process tests of the dialog framework and of the windows, under Wine on a virtual display.
# Each program compiles in the real resources: the windows are built from their templates.

pollvane_test(framework_tests
  framework/gui_driver.cpp
  framework/application_test.cpp
  framework/message_box_test.cpp
  framework/dialog_test.cpp
  framework/field_exchange_test.cpp
  framework/edit_fonts_test.cpp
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
  ui/chart_picture_dialog_test.cpp
  ui/link_box_texts_test.cpp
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

# The link boxes again, with the dialog font that Wine's own text layout crashes on, as a Wine
# without Tahoma gives it. Serial: it changes the Wine prefix that every other test runs in.
add_test(NAME ui_tests_wine_fallback_dialog_font COMMAND sh
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/with_wine_fallback_dialog_font.sh ${PROJECT_SOURCE_DIR}/tools/wine-run
  $<TARGET_FILE:ui_tests> --gtest_brief=1 --gtest_filter=MainWindow.LinkBoxes*)
set_tests_properties(ui_tests_wine_fallback_dialog_font PROPERTIES RUN_SERIAL TRUE TIMEOUT 120)

# The GDI+ painter on scenes made by hand: pixel probes and the PNG file.
pollvane_test(gdiplus_painter_tests chart/gdiplus_painter_test.cpp)
target_link_libraries(gdiplus_painter_tests PRIVATE pollvane_chart_gdiplus)

# Start-up loads no more libraries than it needs: the file dialogs, the shell and GDI+ (with OLE's
# memory streams) are delay-loaded, so none of them is in the program's import table.
find_program(POLLVANE_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
add_test(NAME pollvane_imports COMMAND sh -c
  "imports=$(${POLLVANE_OBJDUMP} -p \"$1\" | sed -n 's/^.*DLL Name: //p') && echo \"$imports\" && ! echo \"$imports\" | grep -iE '^(comdlg32|shell32|gdiplus|ole32)\\.dll$'"
  sh $<TARGET_FILE:Pollvane>)

# The GDI+ picture against the cairo picture of the same surveys, drawn by the native tree's
# pollvane-cli (make test builds it first).
add_executable(picture_agreement_test chart/picture_agreement_test.cpp)
target_link_libraries(picture_agreement_test PRIVATE GTest::gtest_main pollvane_chart_gdiplus pollvane_win32)
target_include_directories(picture_agreement_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
add_test(NAME picture_agreement COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/chart/picture_agreement.sh
  ${PROJECT_SOURCE_DIR}/build/native/cli/pollvane-cli $<TARGET_FILE:picture_agreement_test>
  ${PROJECT_SOURCE_DIR}/tools/wine-run)

# Texts are drawn where Arial is missing too, in another sans serif. Serial: it changes the Wine
# prefix that every other test runs in.
add_test(NAME gdiplus_painter_without_arial COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/chart/without_arial.sh
  ${PROJECT_SOURCE_DIR}/tools/wine-run $<TARGET_FILE:gdiplus_painter_tests> --gtest_brief=1
  --gtest_filter=GdiplusPainter.DrawsBoldTextsHeavier:GdiplusPainter.PaintsEachSliceOfTheDefaultSurveyInItsColour)
set_tests_properties(gdiplus_painter_without_arial PROPERTIES RUN_SERIAL TRUE)

# The command line's tests, built by the native tree (make test builds it first), run on
# pollvane-cli.exe under Wine: the same cases, where the platforms differ each says how.
add_test(NAME cli_tests_under_wine COMMAND ${PROJECT_SOURCE_DIR}/build/native/tests/cli_tests_under_wine --gtest_brief=1)
set_tests_properties(cli_tests_under_wine PROPERTIES ENVIRONMENT
  "LC_ALL=C.UTF-8;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan_suppressions.txt:print_suppressions=0")
