# Installs a build into a prefix of its own for the tests, and optionally removes it again
# with the project's uninstall script. The build's install_manifest.txt belongs to whoever
# installed it last for real; it is put back as it was.
#   cmake -D KEEL_BUILD_DIR=<build> -D KEEL_PREFIX=<dir> -D KEEL_MANIFEST_COPY=<file>
#         [-D KEEL_DESTDIR=<staging dir>] [-D KEEL_UNINSTALL_SCRIPT=<packaging/uninstall.cmake>]
#         -P InstallInto.cmake
# With KEEL_DESTDIR the files are staged under it (KEEL_PREFIX then names a prefix nothing
# else uses, so a fault in the staging cannot touch a real installation).
set(manifest "${KEEL_BUILD_DIR}/install_manifest.txt")
set(saved "${manifest}.saved-by-tests")
if(DEFINED KEEL_DESTDIR)
  set(environment --unset=DESTDIR DESTDIR=${KEEL_DESTDIR})
  set(root "${KEEL_DESTDIR}")
else()
  set(environment --unset=DESTDIR)
  set(root "${KEEL_PREFIX}")
endif()

if(EXISTS "${manifest}")
  file(RENAME "${manifest}" "${saved}")
endif()
file(REMOVE_RECURSE "${root}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${environment} ${CMAKE_COMMAND} --install "${KEEL_BUILD_DIR}" --prefix "${KEEL_PREFIX}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(EXISTS "${manifest}")
  file(RENAME "${manifest}" "${KEEL_MANIFEST_COPY}")
endif()
if(EXISTS "${saved}")
  file(RENAME "${saved}" "${manifest}")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${KEEL_BUILD_DIR} --prefix ${KEEL_PREFIX} failed (${status}):\n${output}")
endif()

if(DEFINED KEEL_UNINSTALL_SCRIPT)
  file(GLOB_RECURSE installed LIST_DIRECTORIES false "${root}/*")
  list(LENGTH installed count)
  if(count EQUAL 0)
    message(FATAL_ERROR "nothing was installed under ${root}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${environment}
            ${CMAKE_COMMAND} -D KEEL_MANIFEST=${KEEL_MANIFEST_COPY} -P ${KEEL_UNINSTALL_SCRIPT}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "uninstall failed (${status}):\n${output}")
  endif()
  # Nothing installed may remain; directories may (they can be shared with other programs).
  file(GLOB_RECURSE left LIST_DIRECTORIES false "${root}/*")
  if(left)
    list(JOIN left "\n  " left)
    message(FATAL_ERROR "files left after uninstall:\n  ${left}\nuninstall said:\n${output}")
  endif()
  message(STATUS "installed and removed ${count} files under ${root}")
endif()
