cmake_minimum_required(VERSION 3.25)
# cmake -D WINE=... -D PROGRAM=<AppIdProbe build> -D ID=<its declared ID, or empty> -P CheckAppId.cmake
# A program that declares an AppUserModelID loads shell32 only when its back end is made and
# has its ID set there; one that declares none never loads shell32. Where the system cannot
# give the ID back (Wine 8 only traces the call), the call and its argument are read from
# Wine's trace instead.
execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEDEBUG=fixme+shcore ${WINE} ${PROGRAM}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
string(REPLACE "\r" "" out "${out}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}; output:\n${out}${err}")
endif()
if(ID STREQUAL "")
  set(expected "shell32 before: no, after: no, ID: none\n")
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "without an ID: expected '${expected}', saw '${out}'")
  endif()
  return()
endif()
if(out STREQUAL "shell32 before: no, after: yes, ID: ${ID}\n")
  return()
endif()
if(NOT out STREQUAL "shell32 before: no, after: yes, ID: not readable\n")
  message(FATAL_ERROR "with the ID ${ID}: expected shell32 loaded by the back end and the ID set, saw '${out}'")
endif()
string(FIND "${err}" "SetCurrentProcessExplicitAppUserModelID L\"${ID}\"" at)
if(at LESS 0)
  message(FATAL_ERROR "the ID cannot be read back here, and Wine's trace shows no call setting ${ID}:\n${err}")
endif()
message(STATUS "shell32 loaded by the back end; SetCurrentProcessExplicitAppUserModelID(\"${ID}\") called (read from Wine's trace)")
