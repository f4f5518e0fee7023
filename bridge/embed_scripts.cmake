# Writes the page scripts into one C++ source as raw string literals.
# Inputs: OUT (the .cpp to write), DIR (folder of the .js files), NAMES (list of base names).
set(content "// Generated from bridge/scripts/*.js at build time; edit the .js files.\n#include \"bridge/page_scripts.h\"\n\nnamespace hlasivo::page_scripts {\n")
foreach(name IN LISTS NAMES)
  file(READ ${DIR}/${name}.js text)
  string(FIND "${text}" ")HLASIVOJS\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name}.js contains the raw-string delimiter")
  endif()
  string(APPEND content "const std::string_view ${name} = R\"HLASIVOJS(${text})HLASIVOJS\";\n")
endforeach()
string(APPEND content "}  // namespace hlasivo::page_scripts\n")
file(WRITE ${OUT}.tmp "${content}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
