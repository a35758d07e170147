# The Win32 program: dialog framework, file commands, windows and resources.
enable_language(RC)

# The survey file streams of Windows, for the window and the command line.
add_library(pollvane_win32_file STATIC storage/win32_file.cpp)
target_link_libraries(pollvane_win32_file PUBLIC pollvane_core)

# The Windows painter of the chart picture, GDI+, for the command line and the painter's tests.
add_library(pollvane_chart_gdiplus STATIC chart/gdiplus_painter.cpp)
target_link_libraries(pollvane_chart_gdiplus PUBLIC pollvane_chart gdiplus ole32)

# The painter is compiled into the window library as well: the program's delay-load libraries
# must come after the code that calls GDI+ on the link line, and before gdiplus itself (which then
# only adds the data that the GDI+ headers keep).
add_library(pollvane_win32 STATIC
  chart/gdiplus_painter.cpp
  framework/application.cpp
  framework/dialog.cpp
  framework/edit_fonts.cpp
  framework/field_exchange.cpp
  framework/message_box.cpp
  ui/survey_commands.cpp
  ui/chart_picture_dialog.cpp
  ui/clipboard.cpp
  ui/main_dialog.cpp
  ui/survey_app.cpp)
target_link_libraries(pollvane_win32 PUBLIC pollvane_core pollvane_chart pollvane_win32_file gdiplus ole32 comctl32 comdlg32 shell32 gdi32 user32)

# Resources go into every program that shows our windows, tests included.
set(POLLVANE_RESOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui/resources/pollvane.rc)
set_source_files_properties(${POLLVANE_RESOURCES} PROPERTIES
  OBJECT_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/ui/resources/pollvane.ico;${CMAKE_CURRENT_SOURCE_DIR}/ui/resources/sample_chart.bmp;${CMAKE_CURRENT_SOURCE_DIR}/ui/resource_ids.h;${PROJECT_BINARY_DIR}/generated/version.h")
# As a property rather than in CMAKE_RC_FLAGS, so that CMake quotes folders with spaces.
set_property(SOURCE ${POLLVANE_RESOURCES} PROPERTY INCLUDE_DIRECTORIES
  ${CMAKE_CURRENT_SOURCE_DIR}/ui ${CMAKE_CURRENT_SOURCE_DIR}/ui/resources ${PROJECT_BINARY_DIR}/generated)

# The file dialogs, the shell and the chart painter's GDI+ (with the memory streams of OLE that it
# encodes into) are needed only when a command asks for them: load them then, so that start-up
# does not pay for more libraries.
find_program(POLLVANE_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
set(POLLVANE_DELAY_LIBS)
foreach(dll comdlg32 shell32 gdiplus ole32)
  set(lib ${CMAKE_CURRENT_BINARY_DIR}/lib${dll}_delay.a)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${POLLVANE_DLLTOOL} -d ${CMAKE_CURRENT_SOURCE_DIR}/cmake/delay/${dll}.def -y ${lib}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/delay/${dll}.def)
  list(APPEND POLLVANE_DELAY_LIBS ${lib})
endforeach()
add_custom_target(pollvane_delay_libs DEPENDS ${POLLVANE_DELAY_LIBS})

add_executable(Pollvane WIN32 ui/pollvane.cpp framework/winmain.cpp ${POLLVANE_RESOURCES})
add_dependencies(Pollvane pollvane_delay_libs)
target_link_libraries(Pollvane PRIVATE pollvane_win32 ${POLLVANE_DELAY_LIBS} delayimp)
target_link_options(Pollvane PRIVATE -s)

# GUI timings under Wine (make bench): a yardstick dialog program and the harness that times
# Pollvane.exe against it.
add_executable(minimal_dialog WIN32 bench/gui/minimal_dialog.cpp bench/gui/minimal_dialog.rc)
target_link_options(minimal_dialog PRIVATE -s)
add_executable(minimal_dialog_controls WIN32 bench/gui/minimal_dialog_controls.cpp bench/gui/minimal_dialog.rc)
target_link_libraries(minimal_dialog_controls PRIVATE comctl32)
target_link_options(minimal_dialog_controls PRIVATE -s)
add_executable(template_dialog WIN32 bench/gui/minimal_dialog_controls.cpp ${POLLVANE_RESOURCES})
target_link_libraries(template_dialog PRIVATE comctl32)
target_link_options(template_dialog PRIVATE -s)
add_executable(blank_picture_dialog WIN32 bench/gui/blank_picture_dialog.cpp ${POLLVANE_RESOURCES})
target_include_directories(blank_picture_dialog PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(blank_picture_dialog PRIVATE comctl32)
target_link_options(blank_picture_dialog PRIVATE -s)
add_executable(gui_timings bench/gui/gui_timings.cpp)
target_include_directories(gui_timings PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(gui_timings PRIVATE pollvane_core)
add_dependencies(gui_timings minimal_dialog minimal_dialog_controls template_dialog blank_picture_dialog Pollvane)

# The core's text operations as the Windows build runs them (make bench runs it under Wine).
add_executable(pollvane_core_timing bench/core_timing.cpp bench/workload.cpp)
target_link_libraries(pollvane_core_timing PRIVATE pollvane_core)

# pollvane-cli.exe: the command line's own sources with the Windows seam, a console program. CLI11
# is header-only: its Debian headers serve the cross build too, without the rest of /usr/include.
set(POLLVANE_CLI11_INCLUDE ${CMAKE_CURRENT_BINARY_DIR}/cli11-include)
file(MAKE_DIRECTORY ${POLLVANE_CLI11_INCLUDE})
file(CREATE_LINK /usr/include/CLI ${POLLVANE_CLI11_INCLUDE}/CLI SYMBOLIC)
add_executable(pollvane-cli
  cli/main.cpp
  cli/commands.cpp
  cli/survey_check.cpp
  cli/terminal_text.cpp
  cli/windows_system.cpp
  cli/table_pictures.cpp)
target_include_directories(pollvane-cli SYSTEM PRIVATE ${POLLVANE_CLI11_INCLUDE})
target_link_libraries(pollvane-cli PRIVATE pollvane_chart_gdiplus pollvane_win32_file pollvane_signing shell32)
target_link_options(pollvane-cli PRIVATE -s)
