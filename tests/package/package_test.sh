#!/usr/bin/env bash
# Builds the Debian package from the build tree, installs it with apt-get, runs
# the installed program, and removes the package again. Exit 77 (skipped)
# where packages cannot be installed: not root (on CI, passwordless sudo is
# used), no apt-get or dpkg, macOS, or the package already installed by the
# user (the test would remove it).
# Usage: package_test.sh BUILD_DIR VERSION
set -uo pipefail
build=$1 version=$2
skip() { echo "SKIPPED: $*" >&2; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

[[ "$(uname)" == Linux ]] || skip "Debian packages are tested on Linux only"
for tool in apt-get dpkg dpkg-deb cpack; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done
sudo=""
if [[ $(id -u) != 0 ]]; then
  [[ "${CI:-}" == true ]] && sudo -n true 2>/dev/null || skip "installing a package needs root"
  sudo="sudo -n"
fi
if dpkg-query -W -f='${Status}' velto-onboard 2>/dev/null | grep -q 'install ok installed'; then
  skip "velto-onboard is already installed on this machine; not touching it"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/velto-package-XXXXXX") || fail "no temporary directory"
chmod 755 "$work"  # apt reads the file as its own unprivileged user
installed=false
cleanup() {
  if $installed; then
    $sudo apt-get remove -y -qq -o DPkg::Lock::Timeout=300 velto-onboard >/dev/null 2>&1 ||
      echo "could not remove velto-onboard: run apt-get remove velto-onboard" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM  # so that the package is removed when the run is stopped too

# A package output folder of its own, so nothing else in the build tree is written.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack did not build the package"; }
deb=$(find "$work/out" -maxdepth 1 -name "velto-onboard_${version}_*.deb" | head -n 1)
[[ -n "$deb" ]] || fail "no velto-onboard_${version}_*.deb in $work/out"
echo "built $(basename "$deb")"
dpkg-deb -I "$deb" | sed -n '/Depends\|Recommends\|Suggests/p'

installed=true
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" ||
  fail "apt-get install $deb"
for path in /usr/bin/velto-onboard /usr/share/man/man1/velto-onboard.1 \
  /usr/share/applications/velto-onboard.desktop /usr/share/icons/hicolor/scalable/apps/velto-onboard.svg; do
  [[ -f "$path" ]] || fail "$path was not installed"
done

# Bounded, so that a program that hangs fails here and the package is still removed.
out=$(timeout 60 /usr/bin/velto-onboard --version 2>&1) || fail "velto-onboard --version: $out"
[[ "$out" == *"$version"* ]] || fail "velto-onboard --version printed \"$out\", not the version $version"
echo "velto-onboard --version: $out"

home="$work/home"
mkdir -p "$home" "$work/data"
out=$(cd "$work" && VELTO_ONBOARD_HOME="$home" VELTO_ONBOARD_DATA="$work/data" timeout 60 /usr/bin/velto-onboard scan 2>&1) ||
  fail "velto-onboard scan: $out"
echo "$out"

DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq -o DPkg::Lock::Timeout=300 velto-onboard ||
  fail "apt-get remove velto-onboard"
installed=false
[[ ! -e /usr/bin/velto-onboard ]] || fail "/usr/bin/velto-onboard is still there after removing the package"
dpkg-query -W -f='${Status}' velto-onboard 2>/dev/null | grep -q 'install ok installed' &&
  fail "velto-onboard is still installed"
echo "installed, ran and removed velto-onboard $version"
