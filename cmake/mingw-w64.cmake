# Cross-building the Windows program on Linux with the posix-thread mingw-w64
# compiler (C++23 with std::thread and std::expected). The C++ runtime, libgcc
# and winpthread are linked in statically, so the .exe needs only Windows' own
# DLLs. Programs built here (tests) run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELTO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELTO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VELTO_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELTO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC 12 for mingw defines std::type_info::operator== inline in C++23 code and
# again in libstdc++.a (GCC bug 110572, fixed in 13.3): the two copies are the
# same function, so the linker may keep either.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--allow-multiple-definition")

find_program(VELTO_WINE NAMES wine wine64)
if(VELTO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELTO_WINE})
endif()
