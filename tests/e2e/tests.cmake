# End to end: a driver program starts the real Pollvane.exe and works it from outside, as a user
# would: texts typed into its controls, clicks, keys, the real file dialogs, message boxes and
# the shell's browser launch.

set(POLLVANE_E2E_FILES ${CMAKE_CURRENT_BINARY_DIR}/e2e-files)

# The browser. Wine's winebrowser runs the first xdg-open on the Unix PATH; ours opens nothing and
# records what it was given, one argument after the other, each ended by a NUL byte. The record
# appears whole (written aside, then renamed), so the driver never reads half of it.
set(POLLVANE_E2E_BROWSER_LOG ${POLLVANE_E2E_FILES}/browser/arguments)
file(CONFIGURE OUTPUT ${POLLVANE_E2E_FILES}/browser/xdg-open @ONLY CONTENT [[#!/bin/sh
printf '%s\0' "$@" >"@POLLVANE_E2E_BROWSER_LOG@.new" && mv "@POLLVANE_E2E_BROWSER_LOG@.new" "@POLLVANE_E2E_BROWSER_LOG@"
]])
file(CHMOD ${POLLVANE_E2E_FILES}/browser/xdg-open
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Faults the program meets through ordinary file names. Under Wine every write to /dev/full fails
# with ERROR_DISK_FULL, and a read of /proc/self/mem at offset 0 fails with an I/O error. The
# names end in .txt so that the save command's naming rule leaves them alone: the program must
# never be pointed at /dev/full itself, where a root user would create a real full.txt.
file(MAKE_DIRECTORY ${POLLVANE_E2E_FILES}/faults)
file(CREATE_LINK /dev/full ${POLLVANE_E2E_FILES}/faults/full.txt SYMBOLIC)
file(CREATE_LINK /dev/full ${POLLVANE_E2E_FILES}/faults/full.png SYMBOLIC)
file(CREATE_LINK /proc/self/mem ${POLLVANE_E2E_FILES}/faults/unreadable.txt SYMBOLIC)
file(CREATE_LINK /proc/self/mem "${POLLVANE_E2E_FILES}/faults/%s%n%1 & co.txt" SYMBOLIC)

pollvane_test(e2e_tests
  e2e/pollvane_process.cpp
  e2e/commands_test.cpp
  e2e/storage_test.cpp
  e2e/hostile_input_test.cpp
  e2e/chart_picture_test.cpp
  e2e/wine_text_layout_test.cpp)
target_include_directories(e2e_tests PRIVATE ${PROJECT_SOURCE_DIR})
# The layout tells where the slices of a picture are.
target_link_libraries(e2e_tests PRIVATE pollvane_chart)
add_dependencies(e2e_tests Pollvane)
target_compile_definitions(e2e_tests PRIVATE
  POLLVANE_EXE="$<TARGET_FILE:Pollvane>"
  POLLVANE_E2E_BROWSER_LOG="${POLLVANE_E2E_BROWSER_LOG}"
  POLLVANE_E2E_FAULTS="${POLLVANE_E2E_FILES}/faults")
# Each wait of the driver has its own deadline far below this; this only stops a driver that
# hangs anyway.
set_tests_properties(e2e_tests PROPERTIES
  TIMEOUT 240 RUN_SERIAL TRUE
  ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:${POLLVANE_E2E_FILES}/browser")

# The survey that took the window down, again with the dialog font that Wine's own text layout
# crashes on (see tests/ui/with_wine_fallback_dialog_font.sh). Serial: it changes the Wine prefix.
add_test(NAME e2e_tests_wine_fallback_dialog_font COMMAND sh
  ${CMAKE_CURRENT_LIST_DIR}/../ui/with_wine_fallback_dialog_font.sh ${PROJECT_SOURCE_DIR}/tools/wine-run
  $<TARGET_FILE:e2e_tests> --gtest_brief=1 --gtest_filter=Commands/WineTextLayout.*)
set_tests_properties(e2e_tests_wine_fallback_dialog_font PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)
