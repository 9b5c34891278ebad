# The libraries of the Windows build. The header-only ones (nlohmann-json,
# toml++, dtl) are the build machine's own packages: their folders are linked
# into an include folder of their own, so that the cross compiler sees them
# and nothing else of the host's /usr/include.
set(VELTO_HOST_INCLUDE /usr/include CACHE PATH "Where the header-only libraries' folders are")
# Built on Windows itself, VELTO_HOST_INCLUDE is a folder of just those
# libraries and is used as it is.
if(CMAKE_CROSSCOMPILING)
  set(VELTO_HEADER_ONLY ${CMAKE_BINARY_DIR}/header-only)
else()
  set(VELTO_HEADER_ONLY ${VELTO_HOST_INCLUDE})
endif()
file(MAKE_DIRECTORY ${VELTO_HEADER_ONLY})
foreach(entry nlohmann toml++ dtl)
  if(NOT EXISTS ${VELTO_HOST_INCLUDE}/${entry})
    message(FATAL_ERROR "${VELTO_HOST_INCLUDE}/${entry} not found: install nlohmann-json3-dev, "
                        "libtomlplusplus-dev and libdtl-dev (scripts/deps.sh)")
  endif()
  if(NOT EXISTS ${VELTO_HEADER_ONLY}/${entry})
    file(CREATE_LINK ${VELTO_HOST_INCLUDE}/${entry} ${VELTO_HEADER_ONLY}/${entry} SYMBOLIC)
  endif()
endforeach()

add_library(velto_nlohmann_json INTERFACE)
target_include_directories(velto_nlohmann_json SYSTEM INTERFACE ${VELTO_HEADER_ONLY})
add_library(nlohmann_json::nlohmann_json ALIAS velto_nlohmann_json)
set(TOMLPP_INCLUDE_DIRS ${VELTO_HEADER_ONLY})
set(DTL_INCLUDE_DIR ${VELTO_HEADER_ONLY})
