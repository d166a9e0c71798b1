# keel as an SDK: the platform's libraries under the names a program links (keel::keel,
# keel::forms, keel::x11 ...), in this build (ALIAS targets, for add_subdirectory) and
# installed (an export set, the public headers, the CMake package with keel_add_executable,
# rescomp). docs/getting-started.md is what a program's author reads.
#
# keel_sdk_targets(), called at the end of platform/CMakeLists.txt, takes every library made
# there: a new layer or back end is part of the SDK without a line here. Only the folders of
# the layers that `keel` links (the public API) have their headers installed; the back ends',
# accessibility's and the Linux core's stay internal.
include_guard(GLOBAL)

function(keel_sdk_targets)
  get_property(targets DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(exported GLOBAL PROPERTY KEEL_SDK_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|INTERFACE_LIBRARY)$" OR NOT target MATCHES "^keel"
       OR target MATCHES "_headers$")
      continue()
    endif()
    string(REGEX REPLACE "^keel_" "" short ${target})
    set_target_properties(${target} PROPERTIES EXPORT_NAME ${short})
    if(NOT TARGET keel::${short})
      add_library(keel::${short} ALIAS ${target})
    endif()
    # Include folders of this tree are the build's only; the headers' root is include/ once installed.
    get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
    if(includes)
      set(mapped)
      foreach(dir IN LISTS includes)
        if(dir STREQUAL KEEL_BUILD_INCLUDE_ROOT)
          list(APPEND mapped "$<BUILD_INTERFACE:${dir}>" "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
        elseif(IS_ABSOLUTE "${dir}" AND (dir MATCHES "^${PROJECT_BINARY_DIR}/" OR dir MATCHES "^${PROJECT_SOURCE_DIR}/"))
          list(APPEND mapped "$<BUILD_INTERFACE:${dir}>")
        else()
          list(APPEND mapped "${dir}")
        endif()
      endforeach()
      set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${mapped}")
    endif()
    list(APPEND exported ${target})
  endforeach()
  set_property(GLOBAL PROPERTY KEEL_SDK_TARGETS ${exported})
  # The back ends a program links (each one directly: an object library's objects reach only
  # the targets that name it).
  get_property(systems GLOBAL PROPERTY KEEL_WINDOW_SYSTEMS)
  list(TRANSFORM systems REPLACE "^keel_" "keel::")
  set_property(GLOBAL PROPERTY KEEL_WINDOW_SYSTEM_TARGETS ${systems})
endfunction()

# keel_install_sdk(): the install rules of the SDK (from the top-level CMakeLists.txt, after
# every folder). Also writes the package for use from this build tree
# (-Dkeel_DIR=<build>).
function(keel_install_sdk)
  include(CMakePackageConfigHelpers)
  get_property(exported GLOBAL PROPERTY KEEL_SDK_TARGETS)
  get_property(systems GLOBAL PROPERTY KEEL_WINDOW_SYSTEM_TARGETS)
  set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/keel)

  # keel_warnings is linked privately (LINK_ONLY) by the static libraries: it goes with them.
  set_target_properties(keel_warnings PROPERTIES EXPORT_NAME warnings)
  install(TARGETS ${exported} keel_warnings EXPORT keelTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          OBJECTS DESTINATION ${CMAKE_INSTALL_LIBDIR}/keel
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT keelTargets NAMESPACE keel:: DESTINATION ${package_dir})
  export(EXPORT keelTargets NAMESPACE keel:: FILE ${PROJECT_BINARY_DIR}/keelTargets.cmake)

  # The public headers: the folders of the layers `keel` stands on, and keel.h.
  get_target_property(public keel INTERFACE_LINK_LIBRARIES)
  set(folders)
  foreach(layer IN LISTS public)
    get_property(layer_folders GLOBAL PROPERTY KEEL_LAYER_FOLDERS_${layer})
    list(APPEND folders ${layer_folders})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(folder IN LISTS folders)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/${folder}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/keel/${folder}
            FILES_MATCHING PATTERN "*.h")
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/platform/keel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/keel)
  # The Windows link's script that keeps the linker-gathered lists (objects/Sections.h).
  if(WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/platform/objects/Sections.ld DESTINATION ${CMAKE_INSTALL_LIBDIR}/keel)
  endif()

  # rescomp runs on the build machine: in a cross build, the host build's.
  if(TARGET keel_host_tools)
    install(PROGRAMS ${KEEL_HOST_BINARY_DIR}/tools/rescomp/rescomp DESTINATION ${CMAKE_INSTALL_BINDIR})
    set(build_rescomp ${KEEL_HOST_BINARY_DIR}/tools/rescomp/rescomp)
  else()
    install(TARGETS rescomp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    set(build_rescomp ${PROJECT_BINARY_DIR}/tools/rescomp/rescomp)
  endif()
  if(NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/man/rescomp.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()

  # The CMake package: the modules a program's CMakeLists.txt uses, the Windows manifest and,
  # for cross builds, the tool chain file.
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/KeelProgram.cmake ${PROJECT_SOURCE_DIR}/cmake/KeelResources.cmake
                ${PROJECT_SOURCE_DIR}/cmake/KeelStartupOrder.ld
                ${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw64.cmake
          DESTINATION ${package_dir})
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/windows/application.manifest DESTINATION ${package_dir}/windows)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/keelConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  # Installed: paths relative to the package's own folder.
  set(KEEL_CONFIG_MODULE_DIR ${package_dir})
  set(KEEL_CONFIG_RESCOMP ${CMAKE_INSTALL_BINDIR}/rescomp)
  set(KEEL_CONFIG_WINDOW_SYSTEMS ${systems})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/keelConfig.cmake.in
    ${PROJECT_BINARY_DIR}/install-config/keelConfig.cmake
    INSTALL_DESTINATION ${package_dir}
    PATH_VARS KEEL_CONFIG_MODULE_DIR KEEL_CONFIG_RESCOMP)
  install(FILES ${PROJECT_BINARY_DIR}/install-config/keelConfig.cmake ${PROJECT_BINARY_DIR}/keelConfigVersion.cmake
          DESTINATION ${package_dir})
  if(NOT WIN32)
    keel__install_pkgconfig()
  endif()
  # This build tree: the modules from the source, rescomp where the build puts it.
  set(KEEL_CONFIG_MODULE_DIR ${PROJECT_SOURCE_DIR}/cmake)
  set(KEEL_CONFIG_RESCOMP ${build_rescomp})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/keelConfig.cmake.in
    ${PROJECT_BINARY_DIR}/keelConfig.cmake
    INSTALL_DESTINATION ${PROJECT_BINARY_DIR} INSTALL_PREFIX ${PROJECT_BINARY_DIR}
    PATH_VARS KEEL_CONFIG_MODULE_DIR KEEL_CONFIG_RESCOMP)
endfunction()

# The libraries a program links, for keel.pc: Target and what it links (LINK_LIBRARIES, or
# INTERFACE_LINK_LIBRARIES of an interface library), each after everything it links, in the
# global property KEEL__LINK_ORDER; libraries outside the build in KEEL__LINK_SYSTEM.
function(keel__link_closure target)
  get_property(seen GLOBAL PROPERTY KEEL__LINK_SEEN)
  if(target IN_LIST seen)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY KEEL__LINK_SEEN ${target})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  else()
    get_target_property(links ${target} LINK_LIBRARIES)
  endif()
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    if(TARGET ${link})
      get_target_property(aliased ${link} ALIASED_TARGET)
      if(aliased)
        set(link ${aliased})
      endif()
      keel__link_closure(${link})
    elseif(link AND NOT link MATCHES "\\$<")
      set_property(GLOBAL APPEND PROPERTY KEEL__LINK_SYSTEM ${link})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY KEEL__LINK_ORDER ${target})
endfunction()

# keel.pc, for a build without CMake: the compiler's flags (those keel::keel carries) and the
# link line (the back ends' objects, linked whole, then the static libraries, each before what
# it needs). The objects' installed names are known only once installed: the file is finished
# by the install, from the template written here.
function(keel__install_pkgconfig)
  get_property(systems GLOBAL PROPERTY KEEL_WINDOW_SYSTEMS)
  set_property(GLOBAL PROPERTY KEEL__LINK_SEEN)
  set_property(GLOBAL PROPERTY KEEL__LINK_ORDER)
  set_property(GLOBAL PROPERTY KEEL__LINK_SYSTEM)
  foreach(target IN ITEMS keel ${systems})
    keel__link_closure(${target})
  endforeach()
  get_property(order GLOBAL PROPERTY KEEL__LINK_ORDER)
  get_property(system_libraries GLOBAL PROPERTY KEEL__LINK_SYSTEM)
  list(REVERSE order)
  set(libs)
  set(cflags)
  set(gnu_cflags)
  foreach(target IN LISTS order)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND libs "-l${target}")
    endif()
    get_target_property(options ${target} INTERFACE_COMPILE_OPTIONS)
    foreach(option IN LISTS options)
      if(option MATCHES "^\\$<\\$<CXX_COMPILER_ID:GNU>:(.*)>$")
        list(APPEND gnu_cflags "${CMAKE_MATCH_1}")
      elseif(option AND NOT option MATCHES "\\$<" AND NOT target STREQUAL "keel_warnings")
        list(APPEND cflags "${option}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES system_libraries)
  list(TRANSFORM system_libraries PREPEND "-l")
  list(REMOVE_DUPLICATES gnu_cflags)
  list(REMOVE_DUPLICATES cflags)
  list(JOIN libs " " KEEL_PC_LIBS)
  list(JOIN system_libraries " " KEEL_PC_SYSTEM_LIBS)
  list(JOIN gnu_cflags " " KEEL_PC_GNU_CFLAGS)
  list(JOIN cflags " " KEEL_PC_CFLAGS)
  set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  # Paths relative to the file's own folder: the prefix can be moved.
  file(RELATIVE_PATH KEEL_PC_PREFIX "/prefix/${pkgconfig_dir}" "/prefix")
  string(REGEX REPLACE "/$" "" KEEL_PC_PREFIX "\${pcfiledir}/${KEEL_PC_PREFIX}")
  set(KEEL_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(KEEL_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
  set(KEEL_PC_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(KEEL_PC_VERSION ${PROJECT_VERSION})
  set(KEEL_PC_OBJECTS "@KEEL_PC_OBJECTS@")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/keel.pc.in ${PROJECT_BINARY_DIR}/install-config/keel.pc.in @ONLY)
  install(CODE "
    set(libdir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\")
    file(GLOB_RECURSE objects RELATIVE \"\${libdir}\" \"\${libdir}/keel/objects-\${CMAKE_INSTALL_CONFIG_NAME}/*.o\")
    list(SORT objects)
    list(TRANSFORM objects PREPEND \"\\\${libdir}/\")
    list(JOIN objects \" \" KEEL_PC_OBJECTS)
    configure_file(\"${PROJECT_BINARY_DIR}/install-config/keel.pc.in\" \"${PROJECT_BINARY_DIR}/install-config/keel.pc\" @ONLY)
  ")
  install(FILES ${PROJECT_BINARY_DIR}/install-config/keel.pc DESTINATION ${pkgconfig_dir})
endfunction()

# keel_subproject_package(): as another project's subproject (add_subdirectory), a package
# that find_package(keel) finds in this build (CMake's redirection folder): the targets and
# keel_add_executable are defined already, so a program's CMakeLists.txt is the same in
# either case.
function(keel_subproject_package)
  if(PROJECT_IS_TOP_LEVEL OR NOT CMAKE_FIND_PACKAGE_REDIRECTS_DIR)
    return()
  endif()
  include(CMakePackageConfigHelpers)
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/keel-config.cmake
       "# keel is part of this build (add_subdirectory): keel::keel and keel_add_executable are defined.\n")
  write_basic_package_version_file(${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/keel-config-version.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
endfunction()
