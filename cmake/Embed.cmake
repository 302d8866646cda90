# zelto_embed(TARGET <library> NAME <function> BASE <dir> FILES <path>...)
#
# Builds the static library <library> from one generated source that defines
#   std::vector<zelto::platform::PageFile> <function>();
# holding each file, Brotli-compressed, under its path relative to BASE ("renderer/popover.html").
# The content type follows the extension: html, css, js, svg, png, json. <function> may carry
# namespaces ("zelto::page_files"); callers declare it themselves. BASE is taken relative to the
# calling CMakeLists.txt. The library is rebuilt when a file or the tool changes.
function(zelto_embed)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "TARGET;NAME;BASE" "FILES")
  if(NOT ARG_TARGET OR NOT ARG_NAME OR NOT ARG_BASE OR NOT ARG_FILES)
    message(FATAL_ERROR "zelto_embed needs TARGET, NAME, BASE and FILES")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zelto_embed: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  get_filename_component(base "${ARG_BASE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")

  set(inputs "")
  foreach(file IN LISTS ARG_FILES)
    list(APPEND inputs "${base}/${file}")
  endforeach()
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${zelto_embed_tool} "${output}" "${ARG_NAME}" "${base}" ${ARG_FILES}
    DEPENDS ${zelto_embed_tool} ${inputs}
    COMMENT "Compressing the files of ${ARG_TARGET}"
    VERBATIM
  )
  add_library(${ARG_TARGET} STATIC "${output}")
  target_link_libraries(${ARG_TARGET} PRIVATE zelto_platform_seam)
  if(CMAKE_CROSSCOMPILING)
    add_dependencies(${ARG_TARGET} zelto_host_tools)
  endif()
endfunction()

# The tool runs on the build machine: in a cross build, the host's copy (cmake/HostTools.cmake).
if(CMAKE_CROSSCOMPILING)
  set(zelto_embed_tool ${ZELTO_HOST_EMBED})
else()
  set(zelto_embed_tool zelto-embed)
endif()
