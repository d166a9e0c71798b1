# Build-time tools in a cross build. rescomp, icongen and the rest run on the build
# machine, so a cross build cannot use the programs it compiles itself. It builds the same
# source tree for the build machine once more, in <build>/host (an external project of
# the cross build: one `cmake --build` builds both), and imports the tools from there
# under their usual target names, so custom commands say `rescomp` in both kinds of build.
#
# KEEL_HOST_TOOLS lists what the host build provides; rescomp and icongen keep their names,
# the others (which tests compare against their Windows builds) are host-<tool>.
# KEEL_HOST_TOOLS_TARGET is the target that builds them: targets whose custom commands run
# a tool depend on it.
include(ExternalProject)

set(KEEL_HOST_TOOLS rescomp icongen list-resources describe-types)
set(KEEL_HOST_TOOLS_TARGET keel_host_tools)
set_property(GLOBAL PROPERTY KEEL_HOST_TOOLS_TARGET ${KEEL_HOST_TOOLS_TARGET})
set(KEEL_HOST_BINARY_DIR ${CMAKE_BINARY_DIR}/host)

set(keel_host_tool_files)
foreach(tool IN LISTS KEEL_HOST_TOOLS)
  set(file ${KEEL_HOST_BINARY_DIR}/tools/${tool}/${tool})
  list(APPEND keel_host_tool_files ${file})
  set(name ${tool})
  if(NOT tool MATCHES "^(rescomp|icongen)$")
    set(name host-${tool})
  endif()
  add_executable(${name} IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${file})
endforeach()

# The host build uses the build machine's own compiler (the cross build's launcher, e.g.
# ccache, carries over) and builds only the tools: no tests, benchmarks or installation.
set(keel_host_args
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DKEEL_BUILD_TESTS=OFF
  -DKEEL_BUILD_BENCH=OFF
  -DKEEL_HOST_TOOLS_ONLY=ON)
if(CMAKE_CXX_COMPILER_LAUNCHER)
  list(APPEND keel_host_args -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
# With make, $(MAKE) shares the outer build's job slots.
if(CMAKE_GENERATOR MATCHES "Make")
  set(keel_host_build $(MAKE) -C ${KEEL_HOST_BINARY_DIR} ${KEEL_HOST_TOOLS})
else()
  set(keel_host_build ${CMAKE_COMMAND} --build ${KEEL_HOST_BINARY_DIR} --target ${KEEL_HOST_TOOLS})
endif()
ExternalProject_Add(${KEEL_HOST_TOOLS_TARGET}
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${KEEL_HOST_BINARY_DIR}
  PREFIX ${CMAKE_BINARY_DIR}/host-project
  CMAKE_ARGS ${keel_host_args}
  BUILD_COMMAND ${keel_host_build}
  INSTALL_COMMAND ""
  # The tools' sources are this tree: let the host build decide what is out of date.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${keel_host_tool_files}
  USES_TERMINAL_BUILD ON)
