#!/usr/bin/env bash
# Installs what the build (and, with "test", the test suite; with "windows", the
# Windows cross-build and wine to run it) needs and is missing.
# Debian: apt-get (run as root or with sudo). macOS: Homebrew.
set -euo pipefail
want_tests=${1:-}

debian_build=(g++ cmake make pkg-config libcpp-httplib-dev libmicrohttpd-dev nlohmann-json3-dev
  libcurl4-openssl-dev libtomlplusplus-dev libsecret-1-dev libdtl-dev ca-certificates)
debian_test=(libgtest-dev libgmock-dev libbenchmark-dev chromium
  xclip dbus dbus-x11 gnome-keyring libsecret-tools clang fonts-noto-cjk libyaml-dev dpkg-dev file)
# Homebrew has no formula for the header-only dtl: CMake asks for its folder (DTL_INCLUDE_DIR).
# The Windows build: the cross compiler, wine to run its tests, NSIS for its
# installer. GoogleTest comes from its sources (googletest) built by the cross compiler.
debian_windows=(g++-mingw-w64-x86-64-posix wine wine64 nsis googletest)
brew_build=(cmake pkg-config cpp-httplib libmicrohttpd nlohmann-json curl tomlplusplus)
brew_test=(googletest google-benchmark node libyaml)

apt_missing() {
  local p out=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || out+=("$p")
  done
  printf '%s\n' "${out[@]}"
}

if [[ "$(uname)" == Darwin ]]; then
  command -v brew >/dev/null || { echo "需要 Homebrew：https://brew.sh" >&2; exit 1; }
  pkgs=("${brew_build[@]}")
  [[ "$want_tests" == test ]] && pkgs+=("${brew_test[@]}")
  for p in "${pkgs[@]}"; do brew list --formula "$p" >/dev/null 2>&1 || brew install "$p"; done
  exit 0
fi

pkgs=("${debian_build[@]}")
if [[ "$want_tests" == test ]]; then
  pkgs+=("${debian_test[@]}")
  # Ubuntu's chromium is a snap that does not run headless on CI; the runners
  # carry Google Chrome, which scripts/test hands to the browser tests instead.
  if grep -qx 'ID=ubuntu' /etc/os-release 2>/dev/null; then
    for i in "${!pkgs[@]}"; do [[ ${pkgs[i]} == chromium ]] && unset 'pkgs[i]'; done
  fi
  # Some machines carry a Node.js build that bundles npm; only fall back to Debian's.
  command -v npm >/dev/null || pkgs+=(nodejs npm)
fi
[[ "$want_tests" == windows ]] && pkgs+=("${debian_windows[@]}")
mapfile -t missing < <(apt_missing "${pkgs[@]}" | sed '/^$/d')
if ((${#missing[@]})); then
  sudo=""; [[ $(id -u) == 0 ]] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
