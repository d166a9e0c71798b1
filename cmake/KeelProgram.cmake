# A program on keel, from the installed SDK (find_package(keel)) or from this tree
# (add_subdirectory(keel), and form1 itself):
#
#   keel_add_executable(<name> <sources>... [RESOURCES <list>] [CHECK_FORMS])
#     A GUI program: links keel::keel and every window-system back end built for the target
#     system, embeds the resources of <list> ("NAME TYPE SOURCE" lines, sources relative to
#     the list's folder; docs/resources.md). On Windows: the GUI subsystem, the C and C++
#     run-time linked in (no MinGW DLL needed), the manifest. Unused code and data are left
#     out (--gc-sections). CHECK_FORMS: keel_add_form_test(<name>) too.
#
#   keel_add_form_test(<target>)
#     A test <target>.forms that loads every form description <target> embeds, once, on the
#     null back end (no display): a property, handler or component the description names and
#     the class lacks fails the program's test suite. It builds <target>'s sources again with
#     keel::formcheck, whose main() runs instead of the program's (the link wraps main).
#     Needs enable_testing() (or include(CTest)) in the project; nothing is made when
#     BUILD_TESTING is OFF.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/KeelResources.cmake)
include(CheckLinkerFlag)
# The start-up functions' order (bench/startup-wayland/order.sh makes it).
set(KEEL_STARTUP_ORDER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/KeelStartupOrder.ld)

# What Windows checks in a program's header: aware of terminal servers, relocatable anywhere
# in 64-bit address space (ASLR), data not executable (DEP), written for Windows 7 (6.1)
# and later as the manifest says, and no link time stamp, so that the same source gives
# the same file.
set(KEEL_WINDOWS_LINK_OPTIONS
  LINKER:--tsaware,--dynamicbase,--high-entropy-va,--nxcompat
  LINKER:--major-subsystem-version,6,--minor-subsystem-version,1
  LINKER:--major-os-version,6,--minor-os-version,1
  LINKER:--no-insert-timestamp)

function(keel_add_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 K "CHECK_FORMS" "RESOURCES" "")
  add_executable(${name} ${K_UNPARSED_ARGUMENTS})
  get_property(systems GLOBAL PROPERTY KEEL_WINDOW_SYSTEM_TARGETS)
  target_link_libraries(${name} PRIVATE keel::keel ${systems})
  if(K_RESOURCES)
    keel_embed_resources(${name} ${K_RESOURCES})
  endif()
  if(WIN32)
    # A GUI-subsystem program that needs no DLL beyond the system's own: the C and C++
    # run-time and the thread library are linked in, so it runs where it is copied.
    set_target_properties(${name} PROPERTIES WIN32_EXECUTABLE ON)
    target_link_options(${name} PRIVATE -static ${KEEL_WINDOWS_LINK_OPTIONS}
    # Unused code and data left out; the linker-gathered lists stay whole (the platform's
    # linker script, objects/Sections.ld).
                        -Wl,--gc-sections)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Most of an empty window's start-up is the dynamic loader relocating the shared C++
    # library; linking it into the program halves that and the resident memory it costs.
    # Not in sanitizer builds, whose run-time must see the C++ library's allocations.
    if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
      target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
    # Start-up pages: unused code and data left out, relative relocations packed (the
    # program stays position-independent), and only the shared libraries it calls.
    check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" KEEL_LINKER_PACKS_RELOCS)
    target_link_options(${name} PRIVATE -Wl,--gc-sections -Wl,--as-needed
                        $<$<BOOL:${KEEL_LINKER_PACKS_RELOCS}>:-Wl,-z,pack-relative-relocs>)
    # The code start-up runs, together at the front: a few pages of it resident, not all.
    if(EXISTS ${KEEL_STARTUP_ORDER_SCRIPT})
      target_link_options(${name} PRIVATE LINKER:-T,${KEEL_STARTUP_ORDER_SCRIPT})
      set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${KEEL_STARTUP_ORDER_SCRIPT})
    endif()
  endif()
  if(K_CHECK_FORMS)
    keel_add_form_test(${name})
  endif()
endfunction()

function(keel_add_form_test target)
  # At the end of the folder, so that what the target is given after this call counts.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL keel_make_form_test [[${target}]])")
endfunction()

function(keel_make_form_test target)
  if(DEFINED BUILD_TESTING AND NOT BUILD_TESTING)
    return()
  endif()
  set(check ${target}_forms)
  get_target_property(sources ${target} SOURCES)
  # The embedded resources are compiled again for the check (their rules belong to <target>).
  list(FILTER sources EXCLUDE REGEX "/${target}\\.resources/")
  add_executable(${check} ${sources})
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES LINK_LIBRARIES
                   CXX_STANDARD CXX_STANDARD_REQUIRED CXX_EXTENSIONS)
    get_target_property(value ${target} ${property})
    if(value)
      set_property(TARGET ${check} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  target_link_libraries(${check} PRIVATE keel::formcheck)
  target_link_options(${check} PRIVATE LINKER:--wrap=main)
  if(WIN32)
    target_link_options(${check} PRIVATE -static)
  endif()
  get_target_property(lists ${target} KEEL_RESOURCE_LISTS)
  if(lists)
    foreach(list IN LISTS lists)
      keel_embed_resources(${check} ${list})
    endforeach()
  endif()
  add_test(NAME ${target}.forms COMMAND ${check})
  # The check is about the descriptions: what the program's handlers make and keep for the
  # life of the process (form1's OnCreate objects) is no leak of its, in a sanitizer build.
  set_tests_properties(${target}.forms PROPERTIES LABELS forms
                       ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=path_list_append:detect_leaks=0")
endfunction()
