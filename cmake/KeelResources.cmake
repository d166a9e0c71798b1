# keel_embed_resources(<target> <resource list>): compiles the resources named in the list
# at build time (tools/rescomp) and embeds them in <target>'s own image, in the ELF section
# keel_resources. The list format and the section layout are in docs/resources.md.

# The generated assembly places the image with .incbin.
enable_language(ASM)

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
  add_custom_command(
    OUTPUT "${out}/resources.bin" "${out}/resources.S"
    COMMAND rescomp "${list}" --generated-dir "${KEEL_GENERATED_RESOURCES_DIR}"
            --output "${out}/resources.bin" --assembly "${out}/resources.S"
    DEPENDS ${depends} rescomp
    COMMENT "Compiling the resources of ${target}"
    VERBATIM)
  set_source_files_properties("${out}/resources.S" PROPERTIES OBJECT_DEPENDS "${out}/resources.bin")
  target_sources(${target} PRIVATE "${out}/resources.S")
  if(uses_generated)
    add_dependencies(${target} keel_generated_resources)
  endif()
endfunction()
