# Page-side scripts are kept as real .js files and compiled into the program as text.
#
# hlasivo_embed_scripts(TARGET DIR dir NAMESPACE ns HEADER header NAMES name...)
#   Adds to TARGET one generated source defining, for every DIR/name.js, the constant
#   `const std::string_view camelName` in namespace `ns` (main_world_relay becomes
#   mainWorldRelay). HEADER, included by the generated source, declares them; the .js files
#   are read again whenever they change.
set(HLASIVO_EMBED_SCRIPTS_RUNNER ${CMAKE_CURRENT_LIST_DIR}/embed_scripts.cmake)

function(hlasivo_embed_scripts target)
  cmake_parse_arguments(E "" "DIR;NAMESPACE;HEADER" "NAMES" ${ARGN})
  if(NOT E_DIR OR NOT E_NAMESPACE OR NOT E_HEADER OR NOT E_NAMES)
    message(FATAL_ERROR "hlasivo_embed_scripts(${target}): DIR, NAMESPACE, HEADER and NAMES are required")
  endif()
  set(inputs)
  foreach(name IN LISTS E_NAMES)
    list(APPEND inputs ${E_DIR}/${name}.js)
  endforeach()
  string(REPLACE ";" "," names "${E_NAMES}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_scripts.cpp)
  file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${E_DIR})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DDIR=${E_DIR} -DSHOWN=${shown} -DNAMES=${names}
            -DNAMESPACE=${E_NAMESPACE} -DHEADER=${E_HEADER} -P ${HLASIVO_EMBED_SCRIPTS_RUNNER}
    DEPENDS ${inputs} ${HLASIVO_EMBED_SCRIPTS_RUNNER}
    COMMENT "Embedding the scripts of ${shown}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
