# Compiles src/page/index.html into the program as one constant byte string.
set(PAGE_HTML ${CMAKE_SOURCE_DIR}/src/page/index.html)
set(PAGE_CPP ${CMAKE_BINARY_DIR}/generated/page_data.cpp)
add_custom_command(
  OUTPUT ${PAGE_CPP}
  COMMAND ${CMAKE_COMMAND} -DIN=${PAGE_HTML} -DOUT=${PAGE_CPP}
          -DDEFAULT_BASE=${VELTO_DEFAULT_BASE}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
  DEPENDS ${PAGE_HTML} ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
  COMMENT "Embedding the page")
