# Writes OUTPUT, a C++ source holding the editor page's files as byte arrays, so that the server
# reads no file at run time and the page is always the one the program was built with.
# cmake -DPAGE_DIR=... -DOUTPUT=... -P embed.cmake
set(arrays "")
set(rows "")
set(index 0)
foreach(name index.html app.js style.css)
  get_filename_component(extension "${name}" LAST_EXT)
  set(type_of_.html "text/html")
  set(type_of_.js "text/javascript")
  set(type_of_.css "text/css")
  set(type "${type_of_${extension}}; charset=utf-8")
  file(READ "${PAGE_DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR bytes "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," hex "${hex}")
  string(APPEND arrays "const char kFile${index}[] = {${hex}};\n")
  if(name STREQUAL "index.html")
    set(path "/")
  else()
    set(path "/${name}")
  endif()
  string(APPEND rows "    {\"${path}\", \"${type}\", {kFile${index}, ${bytes}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}" "// Made by server/page/embed.cmake from server/page/; do not edit.
#include \"server/editor_page.h\"

namespace pollvane::server {
namespace {
${arrays}}  // namespace

const PageFile kPageFiles[] = {
${rows}};
const std::size_t kPageFileCount = sizeof kPageFiles / sizeof kPageFiles[0];

}  // namespace pollvane::server
")
