# The test programs of the Windows build run under wine (the toolchain's
# CMAKE_CROSSCOMPILING_EMULATOR), in a wine prefix of the build's own that the
# first test creates headless.

# Test sources that need a POSIX system: the relay stand-in (and the local API
# on top of it), cpp-httplib, the real binary in a pseudo-terminal, raw sockets,
# a forked second writer, or POSIX calls of their own. They are left out of the Windows test programs, and each shows in
# CTest as a skipped test saying why.
set(velto_posix_only_pattern
    "support/(relay_stub|local_api|program|raw_http|session_bus|lock_holder)\\.hpp|<httplib\\.h>|<(unistd|pwd|signal|poll|spawn)\\.h>|<sys/")

function(velto_windows_sources list_var unit)
  set(kept "")
  foreach(src ${${list_var}})
    file(STRINGS ${src} posix_lines REGEX "${velto_posix_only_pattern}")
    if(posix_lines)
      get_filename_component(name ${src} NAME_WE)
      list(GET posix_lines 0 first)
      string(STRIP "${first}" first)
      add_test(NAME ${unit}/${name} COMMAND ${CMAKE_COMMAND} -E echo
               "SKIPPED: needs a POSIX system (${first})")
      set_tests_properties(${unit}/${name} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
    else()
      list(APPEND kept ${src})
    endif()
  endforeach()
  set(${list_var} ${kept} PARENT_SCOPE)
endfunction()

# Built on Windows itself, the tests run as they are: no prefix, and the
# build's folders are Windows paths already.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(VELTO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(velto_wine_env "WINEPREFIX=${VELTO_WINEPREFIX}" "WINEDEBUG=-all" "DISPLAY=" "WAYLAND_DISPLAY=")
  set(velto_windows_drive "Z:")  # wine's drive for the Unix root
  find_program(VELTO_WINEBOOT wineboot)
  add_test(NAME wine_prefix COMMAND ${VELTO_WINEBOOT} -i)
else()
  set(velto_wine_env "")
  set(velto_windows_drive "")
  add_test(NAME wine_prefix COMMAND ${CMAKE_COMMAND} -E true)
endif()
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${velto_wine_env}" TIMEOUT 300)

# One CTest test per program: wine starts once for all of its cases.
function(velto_windows_test target)
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
  set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600
                       ENVIRONMENT "${velto_wine_env}")
endfunction()

# The program itself under wine: its help, and a scan of a home whose user
# name is Chinese, with a client's folder in it.
set(velto_exe_home ${CMAKE_BINARY_DIR}/exe-home/张三)
file(MAKE_DIRECTORY ${velto_exe_home}/.claude ${velto_exe_home}/AppData/Roaming/xyz.chatboxapp.app)
add_test(NAME exe_help COMMAND velto-onboard help)
add_test(NAME exe_scan COMMAND velto-onboard scan --json)
set_tests_properties(exe_help PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${velto_wine_env}"
                     PASS_REGULAR_EXPRESSION "用法：velto-onboard 子命令")
set(velto_exe_scan_env ${velto_wine_env} "VELTO_ONBOARD_HOME=${velto_windows_drive}${velto_exe_home}")
set_tests_properties(exe_scan PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${velto_exe_scan_env}"
                     PASS_REGULAR_EXPRESSION "\"id\":\"claude-code\"[^}]*\"installed\":true[^}]*张三/\\.claude")
# A client whose data is in %APPDATA%: below the home's AppData while VELTO_ONBOARD_HOME stands in for it.
add_test(NAME exe_scan_appdata COMMAND velto-onboard scan --json)
set_tests_properties(exe_scan_appdata PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${velto_exe_scan_env}"
                     PASS_REGULAR_EXPRESSION
                     "\"id\":\"chatbox\"[^}]*\"installed\":true[^}]*张三/AppData/Roaming/xyz\\.chatboxapp\\.app")

# The installer made by makensis, installed silently for this user under wine,
# run, and uninstalled again.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(VELTO_MAKENSIS makensis)
  if(VELTO_MAKENSIS)
    add_test(NAME installer COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/installer_windows_test.sh
                                    ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
    set_tests_properties(installer PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600
                         ENVIRONMENT "${velto_wine_env}")
  else()
    add_test(NAME installer COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: makensis is missing")
    set_tests_properties(installer PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
  endif()
endif()

# The page tests in Debian's chromium against the .exe under wine. Their node
# packages come from `npm ci` in tests/page (scripts/test-windows runs it).
# Built on Windows itself they are not run: the harness starts Unix browsers.
find_program(VELTO_NODE node)
set(velto_page_dir ${CMAKE_SOURCE_DIR}/tests/page)
file(GLOB velto_page_tests CONFIGURE_DEPENDS ${velto_page_dir}/*.test.js)
set(velto_page_browser "$ENV{CHROMIUM_PATH}")
if(NOT velto_page_browser)
  set(velto_page_browser /usr/bin/chromium)
endif()
if(NOT CMAKE_CROSSCOMPILING_EMULATOR OR NOT VELTO_NODE OR NOT EXISTS ${velto_page_dir}/node_modules
   OR NOT EXISTS ${velto_page_browser})
  add_test(NAME page_exe COMMAND ${CMAKE_COMMAND} -E echo
           "SKIPPED: needs wine, node, tests/page/node_modules (npm ci) and chromium (${velto_page_browser})")
  set_tests_properties(page_exe PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
else()
  add_test(NAME page_exe COMMAND ${VELTO_NODE} --test ${velto_page_tests} WORKING_DIRECTORY ${velto_page_dir})
  # wine's http.sys serves every program of the prefix from one thread: the
  # service tests and these take turns.
  set_tests_properties(page_exe PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 1200 RESOURCE_LOCK velto_http_sys
                       ENVIRONMENT "${velto_wine_env};VELTO_ONBOARD_BINARY=$<TARGET_FILE:velto-onboard>;CHROMIUM_PATH=${velto_page_browser}")
endif()
