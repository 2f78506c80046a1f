# Writes the bytes of INPUT as a C++ source file OUTPUT that defines
# murmuro::pageHTML(), with the build's publisher link put in place of
# {{PUBLISHER_URL}} and {{PUBLISHER_TEXT}} ({{VERSION}} is the server's).
# Run at build time:
#   cmake -DINPUT=... -DOUTPUT=... -DPUBLISHER_URL=... -DPUBLISHER_TEXT=... -P embed.cmake
file(READ "${INPUT}" page)
string(REPLACE "{{PUBLISHER_URL}}" "${PUBLISHER_URL}" page "${page}")
string(REPLACE "{{PUBLISHER_TEXT}}" "${PUBLISHER_TEXT}" page "${page}")
file(WRITE "${OUTPUT}.html" "${page}")
file(READ "${OUTPUT}.html" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
# Each byte as a character literal, sixteen to a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ui/index.html at build time; do not edit.\n"
"#include \"ui/page.h\"\n\n"
"namespace murmuro {\n"
"namespace {\n\n"
"const char kPage[] = {\n  ${bytes}'\\0'};\n\n"
"}  // namespace\n\n"
"std::string_view pageHTML() { return std::string_view(kPage, ${size}); }\n\n"
"}  // namespace murmuro\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
