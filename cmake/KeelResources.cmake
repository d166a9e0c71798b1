# keel_embed_resources(<target> <resource list>): compiles the resources named in the list
# at build time (tools/rescomp) and embeds them in <target>'s own image: in the ELF section
# keel_resources, or, in a Windows executable, as its own resources (a resource script
# compiled by windres, with the application manifest). The list format and the section
# layout are in docs/resources.md.

if(WIN32)
  # The resource compiler is windres (set by the tool chain file).
  enable_language(RC)
else()
  # The generated assembly places the image with .incbin.
  enable_language(ASM)
endif()
# Every Windows program carries this manifest (DPI awareness, supported versions).
set(KEEL_WINDOWS_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/windows/application.manifest)

# Files drawn or generated at build time; resource lists name them as generated:FILE.
# The target keel_generated_resources (tools/icongen) produces them.
set(KEEL_GENERATED_RESOURCES_DIR ${CMAKE_BINARY_DIR}/generated-resources)

function(keel_embed_resources target list)
  get_filename_component(list "${list}" ABSOLUTE)
  get_filename_component(list_dir "${list}" DIRECTORY)
  # The list decides the dependencies below, so editing it reconfigures.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list}")

  set(depends "${list}")
  set(uses_generated FALSE)
  file(STRINGS "${list}" lines)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    # NAME TYPE SOURCE; malformed lines are left for rescomp to report with their line number.
    if(line MATCHES "^[^ \t]+[ \t]+[^ \t]+[ \t]+(.+)$")
      set(source "${CMAKE_MATCH_1}")
      if(source MATCHES "^generated:(.+)$")
        list(APPEND depends "${KEEL_GENERATED_RESOURCES_DIR}/${CMAKE_MATCH_1}")
        set(uses_generated TRUE)
      elseif(IS_ABSOLUTE "${source}")
        list(APPEND depends "${source}")
      else()
        list(APPEND depends "${list_dir}/${source}")
      endif()
    endif()
  endforeach()

  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}.resources")
  if(WIN32)
    # OriginalFilename names the executable as Windows shows it: form1.exe.
    add_custom_command(
      OUTPUT "${out}/resources.rc"
      COMMAND rescomp "${list}" --generated-dir "${KEEL_GENERATED_RESOURCES_DIR}"
              --rc "${out}/resources.rc" --manifest "${KEEL_WINDOWS_MANIFEST}"
              --executable-suffix "${CMAKE_EXECUTABLE_SUFFIX}"
      DEPENDS ${depends} "${KEEL_WINDOWS_MANIFEST}" rescomp
      COMMENT "Compiling the resources of ${target}"
      VERBATIM)
    # windres reads the files the script names; the script changes whenever they do.
    target_sources(${target} PRIVATE "${out}/resources.rc")
    set_source_files_properties("${out}/resources.rc" PROPERTIES OBJECT_DEPENDS "${depends}")
  else()
    add_custom_command(
      OUTPUT "${out}/resources.bin" "${out}/resources.S"
      COMMAND rescomp "${list}" --generated-dir "${KEEL_GENERATED_RESOURCES_DIR}"
              --output "${out}/resources.bin" --assembly "${out}/resources.S"
      DEPENDS ${depends} rescomp
      COMMENT "Compiling the resources of ${target}"
      VERBATIM)
    set_source_files_properties("${out}/resources.S" PROPERTIES OBJECT_DEPENDS "${out}/resources.bin")
    target_sources(${target} PRIVATE "${out}/resources.S")
  endif()
  if(KEEL_HOST_TOOLS_TARGET)
    add_dependencies(${target} ${KEEL_HOST_TOOLS_TARGET})
  endif()
  if(uses_generated)
    add_dependencies(${target} keel_generated_resources)
  endif()
endfunction()
