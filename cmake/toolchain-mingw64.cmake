# Cross build for 64-bit Windows with Debian's MinGW-w64 tool chain (the posix thread model,
# which the C++ library's threads and GoogleTest need). Programs built here are PE
# executables; build-time tools run on the build machine and come from a host build
# (cmake/KeelHostTools.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KEEL_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${KEEL_MINGW_PREFIX}-gcc-posix ${KEEL_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KEEL_MINGW_PREFIX}-g++-posix ${KEEL_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KEEL_MINGW_PREFIX}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${KEEL_MINGW_PREFIX})
# Installed with a Windows SDK (<prefix>/lib/cmake/keel/), the file adds that prefix to the
# roots, so that find_package(keel) finds the SDK there with CMAKE_PREFIX_PATH=<prefix>.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/keelConfig.cmake)
  get_filename_component(keel_sdk_prefix ${CMAKE_CURRENT_LIST_DIR}/../../.. ABSOLUTE)
  list(APPEND CMAKE_FIND_ROOT_PATH ${keel_sdk_prefix})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run under Wine (the 64-bit loader; Debian's `wine` starts 64-bit programs with it).
find_program(KEEL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(KEEL_WINE NAMES wine64 wine)
if(KEEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KEEL_WINE})
endif()
