# cmake -DIN=page.html -DOUT=page_data.cpp -DDEFAULT_BASE=https://... -P embed_file.cmake
# The build-time setting @VELTO_DEFAULT_BASE@ is filled in here, so the program
# serves the page byte for byte.
file(READ ${IN} text)
string(REPLACE "@VELTO_DEFAULT_BASE@" "${DEFAULT_BASE}" text "${text}")
file(WRITE ${OUT}.html "${text}")
file(READ ${OUT}.html hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUT} "#include <cstddef>\n#include <string_view>\nnamespace velto {\nstatic const char kPageBytes[] = {${bytes} 0};\nstd::string_view pageHTML() { return {kPageBytes, ${size}}; }\n}\n")
