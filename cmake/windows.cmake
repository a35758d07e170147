# The Win32 program: dialog framework, file commands, windows and resources.
enable_language(RC)

add_library(pollvane_win32 STATIC
  framework/application.cpp
  framework/dialog.cpp
  framework/field_exchange.cpp
  framework/message_box.cpp
  storage/win32_file.cpp
  storage/survey_commands.cpp
  ui/main_dialog.cpp
  ui/survey_app.cpp)
target_link_libraries(pollvane_win32 PUBLIC pollvane_core comctl32 comdlg32 shell32 gdi32 user32)

# Resources go into every program that shows our windows, tests included.
set(POLLVANE_RESOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui/resources/pollvane.rc)
set_source_files_properties(${POLLVANE_RESOURCES} PROPERTIES
  OBJECT_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/ui/resources/pollvane.ico;${CMAKE_CURRENT_SOURCE_DIR}/ui/resources/sample_chart.bmp;${CMAKE_CURRENT_SOURCE_DIR}/ui/resource_ids.h")
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -I${CMAKE_CURRENT_SOURCE_DIR}/ui -I${CMAKE_CURRENT_SOURCE_DIR}/ui/resources")

add_executable(Pollvane WIN32 ui/pollvane.cpp framework/winmain.cpp ${POLLVANE_RESOURCES})
target_link_libraries(Pollvane PRIVATE pollvane_win32)
target_link_options(Pollvane PRIVATE -s)
