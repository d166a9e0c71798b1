# Installation as a Linux desktop expects it: the program and its tools, the desktop entry,
# the icon in the hicolor theme at each size of the program's own icon, AppStream metadata
# and man pages; plus an `uninstall` target. Builds no product code and edits no source.

# The application's identity: the desktop file, the icon and the metainfo component share it.
set(KEEL_APP_ID dev.keel.Form1)
# The class part of WM_CLASS on every window of the program: its name with the first letter
# in capitals (ApplicationClassName in platform/backend). Desktops match running windows to
# the desktop entry through it and show it to users.
set(keel_program_name form1)
string(SUBSTRING ${keel_program_name} 0 1 keel_first)
string(SUBSTRING ${keel_program_name} 1 -1 keel_rest)
string(TOUPPER ${keel_first} keel_first)
set(KEEL_APP_WM_CLASS ${keel_first}${keel_rest})
set(KEEL_APP_RELEASE_DATE 2026-12-15)

# KEEL_APP_VERSION: read from resources/version.txt before project() (cmake/Version.cmake).

set(keel_packaging_dir ${CMAKE_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/app.desktop.in ${keel_packaging_dir}/${KEEL_APP_ID}.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/app.metainfo.xml.in ${keel_packaging_dir}/${KEEL_APP_ID}.metainfo.xml
               @ONLY)

# The theme icons are exported from the generated MAINICON container at build time; the
# folder is rebuilt whole so that a size dropped from the icon leaves no stale file.
set(keel_icon_dir ${keel_packaging_dir}/icons/hicolor)
set(keel_icon_stamp ${keel_packaging_dir}/icons.stamp)
add_custom_command(
  OUTPUT ${keel_icon_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${keel_icon_dir}
  COMMAND icon-export ${KEEL_GENERATED_RESOURCES_DIR}/mainicon.ico ${keel_icon_dir} ${KEEL_APP_ID}
  COMMAND ${CMAKE_COMMAND} -E touch ${keel_icon_stamp}
  DEPENDS ${KEEL_GENERATED_RESOURCES_DIR}/mainicon.ico icon-export
  COMMENT "Exporting the icon theme images of ${KEEL_APP_ID}"
  VERBATIM)
add_custom_target(keel_desktop_icons ALL DEPENDS ${keel_icon_stamp})
add_dependencies(keel_desktop_icons keel_generated_resources)

# form1 (src/), describe-types and list-resources (tools/) install themselves next to
# their targets; everything else that a desktop needs is installed here.
install(FILES ${keel_packaging_dir}/${KEEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${keel_icon_dir}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${keel_packaging_dir}/${KEEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/form1.1 ${PROJECT_SOURCE_DIR}/docs/man/describe-types.1
              ${PROJECT_SOURCE_DIR}/docs/man/list-resources.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Desktops read the icon theme and the desktop entries through caches where a prefix has
# them; refresh those that exist, and only for a real installation (not a staged DESTDIR).
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "")
    set(share "${CMAKE_INSTALL_PREFIX}/share")
    find_program(keel_gtk_icon_cache gtk-update-icon-cache)
    if(keel_gtk_icon_cache AND EXISTS "${share}/icons/hicolor/icon-theme.cache")
      execute_process(COMMAND ${keel_gtk_icon_cache} --quiet --force "${share}/icons/hicolor")
    endif()
    find_program(keel_desktop_database update-desktop-database)
    if(keel_desktop_database AND EXISTS "${share}/applications/mimeinfo.cache")
      execute_process(COMMAND ${keel_desktop_database} --quiet "${share}/applications")
    endif()
  endif()
]])

# Removes every file the last `cmake --install` of this build put in place, as listed in
# install_manifest.txt.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -D KEEL_MANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -P ${PROJECT_SOURCE_DIR}/packaging/uninstall.cmake
  COMMENT "Removing the installed files"
  VERBATIM)
