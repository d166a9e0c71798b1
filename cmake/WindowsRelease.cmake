# The Windows release (preset windows-release), next to the programs in the build folder:
#   form1-<version>-win64.zip  form1.exe and list-resources.exe in a folder Form1, to run
#                              where it is unpacked
#   form1-<version>-win64.msi  the installer (packaging/windows/form1.wxs.in, made by wixl)
# The programs are stripped and carry no build path or time (CMakeLists.txt); the zip's
# entries get the time SOURCE_DATE_EPOCH gives, else the last commit's, so that two builds
# of one source give the same files.
find_program(KEEL_WIXL wixl REQUIRED)  # Debian's wixl (scripts/setup.sh)
find_program(KEEL_MSIBUILD msibuild REQUIRED)  # msitools: adds the table wixl cannot write

# The names the installer shows, from the version information.
function(keel_version_field field out)
  file(STRINGS ${PROJECT_SOURCE_DIR}/resources/version.txt line REGEX "^[ \t]*${field}[ \t]*=")
  string(REGEX REPLACE "^[ \t]*${field}[ \t]*=[ \t]*" "" value "${line}")
  string(STRIP "${value}" value)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
keel_version_field(ProductName KEEL_MSI_NAME)
keel_version_field(CompanyName KEEL_MSI_PUBLISHER)
keel_version_field(FileDescription KEEL_MSI_DESCRIPTION)
# Windows Installer compares the first three numbers of a version and ignores the fourth: a
# release that differs only there would install beside the previous one instead of
# replacing it. (tests/package checks that the fourth is 0.)
set(KEEL_MSI_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
if(NOT PROJECT_VERSION_TWEAK EQUAL 0)
  message(FATAL_ERROR "version ${PROJECT_VERSION}: the installer's version has three numbers; the fourth must be 0")
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(keel_epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE keel_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT keel_epoch MATCHES "^[0-9]+$")
    set(keel_epoch 315532800)  # 1980-01-01, the earliest time a zip entry holds
  endif()
endif()
# string(TIMESTAMP) reads SOURCE_DATE_EPOCH: the epoch as a date that `cmake -E tar` takes.
set(keel_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${keel_epoch})
string(TIMESTAMP keel_zip_time "%Y-%m-%d %H:%M:%S UTC" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${keel_saved_epoch}")

set(keel_release_name form1-${PROJECT_VERSION}-win64)
set(keel_stage ${CMAKE_BINARY_DIR}/release)
set(KEEL_RELEASE_ZIP ${CMAKE_BINARY_DIR}/${keel_release_name}.zip)
set(KEEL_RELEASE_MSI ${CMAKE_BINARY_DIR}/${keel_release_name}.msi)

# The zip: a folder with both programs; zip times are local times, so the clock is UTC's.
add_custom_command(
  OUTPUT ${KEEL_RELEASE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${keel_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${keel_stage}/Form1
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:form1> $<TARGET_FILE:list-resources> ${keel_stage}/Form1/
  COMMAND ${CMAKE_COMMAND} -E chdir ${keel_stage}
          ${CMAKE_COMMAND} -E env TZ=UTC
          ${CMAKE_COMMAND} -E tar cf ${KEEL_RELEASE_ZIP} --format=zip "--mtime=${keel_zip_time}"
          Form1/form1.exe Form1/list-resources.exe
  DEPENDS form1 list-resources
  COMMENT "Packing ${keel_release_name}.zip"
  VERBATIM)

# The installer. The icon of its Add/Remove Programs entry is the program's own. wixl takes
# the files' paths relative to the description's folder.
set(KEEL_MSI_FORM1 $<PATH:RELATIVE_PATH,$<TARGET_FILE:form1>,${CMAKE_BINARY_DIR}>)
set(KEEL_MSI_LIST_RESOURCES $<PATH:RELATIVE_PATH,$<TARGET_FILE:list-resources>,${CMAKE_BINARY_DIR}>)
file(RELATIVE_PATH KEEL_MSI_ICON ${CMAKE_BINARY_DIR} ${KEEL_GENERATED_RESOURCES_DIR}/mainicon.ico)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/form1.wxs.in ${CMAKE_BINARY_DIR}/form1.wxs.configured @ONLY)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/form1.wxs INPUT ${CMAKE_BINARY_DIR}/form1.wxs.configured)
# The Start-menu shortcut carries form1's AppUserModelID, the one the running program sets,
# so that the taskbar groups its windows with the shortcut: a MsiShortcutProperty row, which
# wixl does not write, added to the built package by msibuild from a table in IDT form (tab
# separated: column names, column types, the table's name and key, then the rows). The
# shortcut's key is its Id in form1.wxs.in.
get_target_property(keel_app_user_model_id form1 KEEL_APP_USER_MODEL_ID)
if(NOT keel_app_user_model_id)
  message(FATAL_ERROR "form1 declares no APP_USER_MODEL_ID (src/CMakeLists.txt): its installer's shortcut needs it")
endif()
set(keel_shortcut_table ${CMAKE_BINARY_DIR}/msi/MsiShortcutProperty.idt)
string(CONCAT keel_shortcut_rows
  "MsiShortcutProperty\tShortcut_\tPropertyKey\tPropVariantValue\ns72\ts72\ts0\ts0\n"
  "MsiShortcutProperty\tMsiShortcutProperty\n"
  "Form1ShortcutAppUserModelID\tForm1Shortcut\tSystem.AppUserModel.ID\t@keel_app_user_model_id@\n")
file(CONFIGURE OUTPUT ${keel_shortcut_table} CONTENT "${keel_shortcut_rows}" @ONLY)
add_custom_command(
  OUTPUT ${KEEL_RELEASE_MSI}
  COMMAND ${KEEL_WIXL} --arch x64 --output ${KEEL_RELEASE_MSI} ${CMAKE_BINARY_DIR}/form1.wxs
  COMMAND ${KEEL_MSIBUILD} ${KEEL_RELEASE_MSI} -i ${keel_shortcut_table}
  DEPENDS form1 list-resources keel_generated_resources ${CMAKE_BINARY_DIR}/form1.wxs ${keel_shortcut_table}
  COMMENT "Making the installer ${keel_release_name}.msi"
  VERBATIM)

add_custom_target(windows_release ALL DEPENDS ${KEEL_RELEASE_ZIP} ${KEEL_RELEASE_MSI})
