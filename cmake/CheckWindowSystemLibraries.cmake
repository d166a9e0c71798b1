# cmake -DREADELF=readelf -DPROGRAM=file -P this: fails naming every window-system library
# (X11 and the libraries under it, Xft and its font libraries, Wayland, xkbcommon) among the
# shared libraries PROGRAM names in its dynamic section. The back ends load theirs when chosen,
# so that a program running on one window system never loads the other's. Nor does it name the
# maths library: nothing in it needs one (wayland/Rounding.h), and it is one more library to
# load and relocate at every start.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${READELF} --dynamic --wide ${PROGRAM}
                OUTPUT_VARIABLE dynamic ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${READELF} failed on ${PROGRAM}: ${error}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed "${dynamic}")
set(names)
foreach(entry IN LISTS needed)
  string(REGEX REPLACE ".*\\[([^]]+)\\]$" "\\1" name "${entry}")
  list(APPEND names ${name})
endforeach()
# A program names the C library at least: no entry at all means the output was not understood.
if(NOT names MATCHES "libc\\.so")
  message(FATAL_ERROR "No C library among the shared libraries of ${PROGRAM}; readelf said:\n${dynamic}")
endif()
set(offenders ${names})
list(FILTER offenders INCLUDE REGEX "^lib(X[A-Za-z0-9]*|xcb.*|wayland-.*|xkbcommon.*|freetype|fontconfig)\\.so")
if(offenders)
  message(FATAL_ERROR "${PROGRAM} is linked to window-system libraries: ${offenders}\n(all it links: ${names})")
endif()
if(names MATCHES "(^|;)libm\\.so")
  message(FATAL_ERROR "${PROGRAM} is linked to the maths library (all it links: ${names}); "
                      "its rounding needs none (wayland/Rounding.h)")
endif()
message(STATUS "${PROGRAM} links ${names}")
