# Writes packaging.env into the build tree: the version and the full paths of the programs that
# make package ships, one NAME=value a line. pollvane-cli and pollvane-server are listed only
# where this tree has them.
set(POLLVANE_PACKAGING_ENV "POLLVANE_VERSION=${PROJECT_VERSION}\n")
if(TARGET Pollvane)
  string(APPEND POLLVANE_PACKAGING_ENV "POLLVANE_GUI=$<TARGET_FILE:Pollvane>\n")
endif()
if(TARGET pollvane-cli)
  string(APPEND POLLVANE_PACKAGING_ENV "POLLVANE_CLI=$<TARGET_FILE:pollvane-cli>\n")
endif()
if(TARGET pollvane-server)
  string(APPEND POLLVANE_PACKAGING_ENV "POLLVANE_SERVER=$<TARGET_FILE:pollvane-server>\n")
endif()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/packaging.env CONTENT "${POLLVANE_PACKAGING_ENV}")

# The shipped Windows programs go into the packages as linked: stripped here (the link leaves no
# time stamp in the PE header, a later strip would put one in).
if(WIN32 AND TARGET pollvane-cli)
  target_link_options(pollvane-cli PRIVATE -s)
endif()
