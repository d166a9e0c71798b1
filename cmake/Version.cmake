# The project's version has one source: ProductVersion in resources/version.txt, which is
# also embedded as the program's version information. Included before project(), which
# takes KEEL_APP_VERSION; editing the file re-configures. Missing trailing numbers are zeros
# there, so they are here.
set(keel_version_source ${CMAKE_CURRENT_SOURCE_DIR}/resources/version.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${keel_version_source})
file(STRINGS ${keel_version_source} keel_version_lines REGEX "^[ \t]*ProductVersion[ \t]*=")
list(LENGTH keel_version_lines keel_version_count)
if(NOT keel_version_count EQUAL 1)
  message(FATAL_ERROR "${keel_version_source}: expected one ProductVersion line, found ${keel_version_count}")
endif()
string(REGEX REPLACE "^[ \t]*ProductVersion[ \t]*=[ \t]*" "" keel_version "${keel_version_lines}")
string(STRIP "${keel_version}" keel_version)
if(NOT keel_version MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
  message(FATAL_ERROR "${keel_version_source}: ProductVersion '${keel_version}' is not one to four "
                      "dot-separated numbers")
endif()
string(REPLACE "." ";" keel_version_parts "${keel_version}")
list(LENGTH keel_version_parts keel_version_count)
while(keel_version_count LESS 4)
  list(APPEND keel_version_parts 0)
  math(EXPR keel_version_count "${keel_version_count} + 1")
endwhile()
# Leading zeros are dropped, as the version resource stores numbers.
set(KEEL_APP_VERSION "")
foreach(part IN LISTS keel_version_parts)
  math(EXPR part "${part}")
  list(APPEND KEEL_APP_VERSION ${part})
endforeach()
string(REPLACE ";" "." KEEL_APP_VERSION "${KEEL_APP_VERSION}")
