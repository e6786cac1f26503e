# Writes the text of INPUT into OUTPUT as the C++ string constant NAME, so a script kept as a
# real .js file in the source tree is compiled into the host. Run with cmake -P.
file(READ "${INPUT}" content)
if(content MATCHES "\\)zelkora_script\"")
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter )zelkora_script\"")
endif()
file(WRITE "${OUTPUT}.tmp"
     "// Generated from ${INPUT} by embed_script.cmake; edit the script, not this file.\n"
     "#pragma once\n#include <string_view>\nnamespace zelkora::gtk {\n"
     "inline constexpr std::string_view ${NAME} = R\"zelkora_script(${content})zelkora_script\";\n"
     "}  // namespace zelkora::gtk\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
