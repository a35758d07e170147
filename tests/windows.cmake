# Tests that need Windows: core and format again under Wine (above), the framework and windows
# in-process, and the real Pollvane.exe driven from another process.
include(${CMAKE_CURRENT_LIST_DIR}/ui/tests.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/e2e/tests.cmake OPTIONAL)
