# Gathers the served pages in OUT: every file of SRC as it is, and every folder
# SRC/<name>/ joined into one script <name>.js. A folder's *.js files are joined
# in the order of their names (hence the number in front of each) inside one
# function scope, so their functions are shared and nothing leaks into the page
# unless a file sets it on window.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SRC} ${SRC}/*)
foreach(e IN LISTS entries)
  if(e MATCHES "^\\." OR e MATCHES "~$")
    continue()
  endif()
  if(NOT IS_DIRECTORY ${SRC}/${e})
    file(COPY ${SRC}/${e} DESTINATION ${OUT})
    continue()
  endif()
  if(EXISTS ${SRC}/${e}.js)
    message(FATAL_ERROR "web/${e}.js and the folder web/${e}/ would both be served as ${e}.js")
  endif()
  file(GLOB parts RELATIVE ${SRC}/${e} ${SRC}/${e}/*.js)
  list(SORT parts)
  set(joined "// Joined by the build from web/${e}/; edit those files, not this one.\n(function () {\n  'use strict';\n")
  foreach(p IN LISTS parts)
    file(READ ${SRC}/${e}/${p} text)
    string(APPEND joined "\n// ---- ${e}/${p} ----\n${text}")
  endforeach()
  string(APPEND joined "})();\n")
  file(WRITE ${OUT}/${e}.js "${joined}")
endforeach()
