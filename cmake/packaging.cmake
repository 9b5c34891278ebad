# What `cmake --install` puts on the machine, the macOS app bundle, and the
# packages CPack builds from it (a Debian package on Linux).
set(VELTO_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)

if(APPLE)
  # A double-clicked app: the binary in velto-onboard.app/Contents/MacOS.
  set(VELTO_BUNDLE_ID "ai.velto.onboard" CACHE STRING "CFBundleIdentifier of the macOS app")
  # The oldest macOS the binary runs on: the deployment target when one is set,
  # otherwise the SDK's version, which is what the compiler then builds for.
  set(VELTO_MACOS_MINIMUM "${CMAKE_OSX_DEPLOYMENT_TARGET}")
  if(NOT VELTO_MACOS_MINIMUM)
    execute_process(COMMAND xcrun --show-sdk-version OUTPUT_VARIABLE VELTO_MACOS_MINIMUM
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT VELTO_MACOS_MINIMUM)
    message(FATAL_ERROR "Cannot tell the macOS version to build for: set CMAKE_OSX_DEPLOYMENT_TARGET")
  endif()
  set(VELTO_BUNDLE_EXECUTABLE velto-onboard)
  configure_file(${VELTO_PACKAGING}/Info.plist.in ${CMAKE_BINARY_DIR}/generated/Info.plist @ONLY)
  set_target_properties(velto-onboard PROPERTIES
    MACOSX_BUNDLE TRUE
    MACOSX_BUNDLE_INFO_PLIST ${CMAKE_BINARY_DIR}/generated/Info.plist)
  install(TARGETS velto-onboard BUNDLE DESTINATION .)
elseif(WIN32)
  # The portable zip: the program alone, which needs no DLL beyond Windows' own.
  install(TARGETS velto-onboard RUNTIME DESTINATION .)
else()
  include(GNUInstallDirs)
  install(TARGETS velto-onboard RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The desktop's menu entry starts window mode.
  install(FILES ${VELTO_PACKAGING}/velto-onboard.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${VELTO_PACKAGING}/velto-onboard.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${VELTO_PACKAGING}/velto-onboard.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME velto-onboard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velto")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "把本机的 AI 编程客户端接入 Velto 中转站")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
if(APPLE)
  set(CPACK_GENERATOR DragNDrop)
elseif(WIN32)
  # The portable zip and the per-user installer, made with the build machine's makensis.
  set(CPACK_GENERATOR ZIP NSIS)
  set(CPACK_PACKAGE_FILE_NAME "velto-onboard-${PROJECT_VERSION}-win64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
  list(APPEND CMAKE_MODULE_PATH ${VELTO_PACKAGING}/windows)  # our NSIS.template.in
  set(CPACK_PROJECT_CONFIG_FILE ${VELTO_PACKAGING}/windows/cpack_options.cmake)
else()
  set(CPACK_GENERATOR DEB)
  set(VELTO_PACKAGE_MAINTAINER "velto-onboard developers <velto-onboard@localhost>" CACHE STRING
      "Maintainer field of the Debian package")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELTO_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Serves a local page on 127.0.0.1 (or works from the command line) that verifies a\n"
    "Velto relay key, shows which AI coding clients are installed and rewrites their own\n"
    "configuration files to use the relay, backing every file up first.")
  # The libraries the binary links come from dpkg-shlibdeps. libcurl is loaded at
  # run time, and without it the tool can neither verify a key nor write a client,
  # so it is a dependency; without libsecret the key is kept in an owner-only file
  # instead of the keyring, so that one is only recommended.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsecret-1-0, xdg-utils")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "chromium | google-chrome-stable, xclip | xsel | wl-clipboard")
endif()
include(CPack)
