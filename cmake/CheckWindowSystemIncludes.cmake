# cmake -DPLATFORM_DIR=... -DPROGRAM_DIR=... -DBACKEND_FOLDERS=a;b -DSYSTEM_FILES=x;y -DSTAMP=file -P this:
# fails naming every file outside the back-end folders of PLATFORM_DIR that includes a
# window-system header (X11, XCB, Xft, Wayland, xkbcommon, Win32); touches STAMP when none does.
# SYSTEM_FILES (relative to PLATFORM_DIR) are the few files that talk to the operating
# system itself, where on Windows that header is also the system's.
cmake_minimum_required(VERSION 3.25)
set(window_system_header
    "^[ \t]*#[ \t]*include[ \t]*[<\"](X11/|xcb/|wayland-|xkbcommon/|[Ww]indows[x]?\\.h|win(user|gdi|base|def)\\.h)")
file(GLOB_RECURSE files ${PLATFORM_DIR}/*.h ${PLATFORM_DIR}/*.cpp ${PROGRAM_DIR}/*.h ${PROGRAM_DIR}/*.cpp)
set(offenders)
foreach(file IN LISTS files)
  file(RELATIVE_PATH relative ${PLATFORM_DIR} ${file})
  string(REGEX MATCH "^[^/]+" folder "${relative}")
  if(NOT relative MATCHES "^\\.\\./" AND folder IN_LIST BACKEND_FOLDERS)
    continue()
  endif()
  if(relative IN_LIST SYSTEM_FILES)
    continue()
  endif()
  file(STRINGS ${file} lines REGEX "${window_system_header}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    list(APPEND offenders "${file}: ${line}")
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " shown)
  message(FATAL_ERROR "Window-system headers outside the back ends (${BACKEND_FOLDERS}):\n  ${shown}")
endif()
file(TOUCH ${STAMP})
