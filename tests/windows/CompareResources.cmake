# The resources windres put into form1.exe against the ones rescomp compiles from the same
# list for the section of a Linux build (with the executable's suffix, as the Windows build
# names it): the form and the version block byte for byte, the group icon with the nine
# images of the icon file, and the manifest as written.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed (${status}): ${error}")
  endif()
endfunction()

run(${RESCOMP} ${LIST} --generated-dir ${GENERATED_DIR} --executable-suffix .exe
    --output ${WORK_DIR}/section.bin --assembly ${WORK_DIR}/section.S)
# type (as rescomp writes it), name, wrestool's type number
set(cases "FORM TFORM1 10" "VERSION 1 16")
foreach(case IN LISTS cases)
  separate_arguments(case)
  list(GET case 0 type)
  list(GET case 1 name)
  list(GET case 2 number)
  run(${LIST_RESOURCES} ${WORK_DIR}/section.bin --extract ${type} ${name} OUTPUT_FILE ${WORK_DIR}/${type}.linux)
  run(${WRESTOOL} -x --raw --type=${number} --name=${name} ${PROGRAM} OUTPUT_FILE ${WORK_DIR}/${type}.windows)
  file(SHA256 ${WORK_DIR}/${type}.linux linux)
  file(SHA256 ${WORK_DIR}/${type}.windows windows)
  file(SIZE ${WORK_DIR}/${type}.windows size)
  if(size EQUAL 0 OR NOT linux STREQUAL windows)
    message(FATAL_ERROR "${type} ${name} differs between the section image and ${PROGRAM} "
                        "(${WORK_DIR}/${type}.linux, ${WORK_DIR}/${type}.windows)")
  endif()
endforeach()

execute_process(COMMAND ${WRESTOOL} -l ${PROGRAM} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
string(REGEX MATCHALL "--type=3 " images "${listing}")
list(LENGTH images count)
if(NOT count EQUAL 9 OR NOT listing MATCHES "--type=14 --name='MAINICON'")
  message(FATAL_ERROR "expected the group icon MAINICON with 9 images:\n${listing}")
endif()
run(${WRESTOOL} -x --type=group_icon --name=MAINICON ${PROGRAM} OUTPUT_FILE ${WORK_DIR}/mainicon.ico)
file(SHA256 ${WORK_DIR}/mainicon.ico extracted)
file(SHA256 ${GENERATED_DIR}/mainicon.ico drawn)
if(NOT extracted STREQUAL drawn)
  message(FATAL_ERROR "the icon in ${PROGRAM} differs from ${GENERATED_DIR}/mainicon.ico")
endif()

run(${WRESTOOL} -x --raw --type=24 --name=1 ${PROGRAM} OUTPUT_FILE ${WORK_DIR}/manifest)
file(READ ${WORK_DIR}/manifest embedded)
file(READ ${MANIFEST} written)
if(NOT embedded STREQUAL written)
  message(FATAL_ERROR "the manifest in ${PROGRAM} differs from ${MANIFEST}")
endif()
