# Script mode: cmake -DINPUT=... -DOUTPUT=... -DNAME=... -DNAMESPACE=... -P EmbedFile.cmake
# Writes a .cpp defining `extern const std::string_view NAME` with the file's bytes.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR byte_len "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <string_view>\n"
  "namespace ${NAMESPACE} {\n"
  "namespace { constexpr char kData[] = {${bytes} '\\0'}; }\n"
  "extern const std::string_view ${NAME};\n"
  "const std::string_view ${NAME}(kData, ${byte_len});\n"
  "}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
