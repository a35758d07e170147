# Real-browser tests: headless chromium loads what the program makes, served by a recording web
# server in the test script that also answers for the chart host. Native tree only.

add_executable(survey_tool browser/survey_tool.cpp)
target_include_directories(survey_tool PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(survey_tool PRIVATE pollvane_chart pollvane_posix_file)

# Scenes in other scripts, shaped, as cairo PNG and as SVG with glyph outlines.
add_executable(glyph_pictures browser/glyph_pictures.cpp)
target_include_directories(glyph_pictures PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(glyph_pictures PRIVATE pollvane_png pollvane_glyph_outlines)

set(browser_scripts ${CMAKE_CURRENT_SOURCE_DIR}/browser)
add_test(NAME browser_website_strings
  COMMAND ${Python3_EXECUTABLE} ${browser_scripts}/website_strings_test.py $<TARGET_FILE:survey_tool>)
# One chromium start is about a second on an idle machine, several under load.
set_tests_properties(browser_website_strings PROPERTIES TIMEOUT 240)

add_test(NAME browser_svg_pictures
  COMMAND ${Python3_EXECUTABLE} ${browser_scripts}/svg_pictures_test.py $<TARGET_FILE:survey_tool> $<TARGET_FILE:pollvane-cli>)

# The cairo PNG of pollvane-cli against rsvg-convert's rendering of its SVG.
add_test(NAME rsvg_cairo_agreement
  COMMAND ${Python3_EXECUTABLE} ${browser_scripts}/rsvg_cairo_test.py $<TARGET_FILE:survey_tool> $<TARGET_FILE:pollvane-cli>)

# pollvane-cli runs under the sanitizers: fontconfig's lifelong caches are no leak of ours.
set_tests_properties(browser_svg_pictures rsvg_cairo_agreement PROPERTIES TIMEOUT 300 ENVIRONMENT
  "${sanitized_test_environment}")

# Website code with the picture inside, shown by chromium with every host unreachable.
add_test(NAME browser_embedded_pictures
  COMMAND ${Python3_EXECUTABLE} ${browser_scripts}/embedded_pictures_test.py $<TARGET_FILE:pollvane-cli>)
set_tests_properties(browser_embedded_pictures PROPERTIES TIMEOUT 240 ENVIRONMENT
  "${sanitized_test_environment}")

# Texts in other scripts as glyph outlines and emoji bitmaps in the SVG, against the cairo PNG of
# the same scene, in rsvg-convert and in chromium.
add_test(NAME browser_svg_glyphs
  COMMAND ${Python3_EXECUTABLE} ${browser_scripts}/glyph_svg_test.py $<TARGET_FILE:glyph_pictures>)
set_tests_properties(browser_svg_glyphs PROPERTIES TIMEOUT 300 ENVIRONMENT "${sanitized_test_environment}")

# Website code with an image map, hit-tested by chromium through Selenium (Debian's own python,
# which python3-selenium is installed for).
add_test(NAME browser_image_maps
  COMMAND /usr/bin/python3 ${browser_scripts}/image_map_test.py $<TARGET_FILE:pollvane-cli>)
set_tests_properties(browser_image_maps PROPERTIES TIMEOUT 240 ENVIRONMENT "${sanitized_test_environment}")
