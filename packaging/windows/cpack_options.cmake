# Read by CPack once per generator: the installer is named apart from the program.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "velto-onboard-${CPACK_PACKAGE_VERSION}-win64-setup")
endif()
