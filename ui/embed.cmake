# Writes the page's files as one C++ source OUTPUT that defines
# murmuro::pageFiles(). FILES is a comma-separated list of names in
# SOURCE_DIR ({{VERSION}} in index.html is the server's to fill in).
# Run at build time:
#   cmake -DSOURCE_DIR=... -DFILES=a,b -DOUTPUT=... -P embed.cmake
string(REPLACE "," ";" files "${FILES}")
set(arrays "")
set(rows "")
set(n 0)
foreach(name IN LISTS files)
  file(READ "${SOURCE_DIR}/${name}" content)
  if(name STREQUAL "index.html")
    set(path "/")
  else()
    set(path "/${name}")
  endif()
  if(name MATCHES "\\.html$")
    set(type "text/html; charset=utf-8")
  elseif(name MATCHES "\\.css$")
    set(type "text/css; charset=utf-8")
  elseif(name MATCHES "\\.js$")
    set(type "text/javascript; charset=utf-8")
  else()
    message(FATAL_ERROR "No content type for ${name}")
  endif()
  file(WRITE "${OUTPUT}.part" "${content}")
  file(READ "${OUTPUT}.part" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # Each byte as a character literal, sixteen to a line.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n  " bytes "${bytes}")
  string(APPEND arrays "// ${name}\nconst char kFile${n}[] = {\n  ${bytes}'\\0'};\n\n")
  string(APPEND rows "    {\"${path}\", \"${type}\", std::string_view(kFile${n}, ${size})},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(REMOVE "${OUTPUT}.part")
file(WRITE "${OUTPUT}.tmp"
"// Generated from the files of ui/ at build time; do not edit.\n"
"#include \"ui/page.h\"\n\n"
"namespace murmuro {\n"
"namespace {\n\n"
"${arrays}"
"const PageFile kFiles[] = {\n${rows}};\n\n"
"}  // namespace\n\n"
"std::span<const PageFile> pageFiles() { return kFiles; }\n\n"
"}  // namespace murmuro\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
