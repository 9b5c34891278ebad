#!/usr/bin/env bash
# Builds the Windows installer from the build tree, installs it silently under
# wine (per user, no administrator), runs the installed program, then removes
# it with its uninstaller and checks that the data folder is left.
# Usage: installer_windows_test.sh BUILD_DIR VERSION   (WINEPREFIX set by CTest)
set -uo pipefail
build=$1 version=$2
fail() { echo "FAILED: $*" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/velto-installer-XXXXXX") || fail "no temporary directory"
trap 'rm -rf "$work"' EXIT

cpack -G NSIS --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack did not build the installer"; }
setup="$work/out/velto-onboard-${version}-win64-setup.exe"
[[ -f "$setup" ]] || fail "no $(basename "$setup") in $work/out"
echo "built $(basename "$setup") ($(stat -c %s "$setup") bytes)"

# The account's folders as Windows names them, as Unix paths.
folder() { winepath -u "$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')" 2>/dev/null; }
local_app=$(folder LOCALAPPDATA) roaming=$(folder APPDATA)
[[ -d "$local_app" && -d "$roaming" ]] || fail "wine gave no AppData folders ($local_app, $roaming)"
dir="$local_app/Programs/velto-onboard"
shortcut="$roaming/Microsoft/Windows/Start Menu/Programs/Velto 中转站接入.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\velto-onboard'

wine "$setup" /S || fail "the silent install exited with $?"
for f in "$dir/velto-onboard.exe" "$dir/uninstall.exe" "$shortcut"; do
  [[ -f "$f" ]] || fail "not installed: $f"
done
wine reg query "$key" /v QuietUninstallString 2>/dev/null | grep -q 'uninstall.exe" /S' ||
  fail "no uninstall entry under $key"
out=$(wine "$dir/velto-onboard.exe" --version 2>&1 | tr -d '\r')
[[ "$out" == *"$version"* ]] || fail "the installed program says: $out"
echo "installed to $dir, it runs: $out"

# The user's data is never the uninstaller's to take.
mkdir -p "$roaming/velto-onboard" && echo kept >"$roaming/velto-onboard/state.json"

# The uninstaller copies itself to a temporary folder and goes on from there.
wine "$dir/uninstall.exe" /S || fail "the silent uninstall exited with $?"
for _ in $(seq 1 120); do
  [[ -e "$dir" || -e "$shortcut" ]] || break
  sleep 0.5
done
[[ ! -e "$dir" ]] || fail "the program folder is still there: $(ls -A "$dir")"
[[ ! -e "$shortcut" ]] || fail "the Start-menu entry is still there"
! wine reg query "$key" >/dev/null 2>&1 || fail "the uninstall entry is still there"
[[ "$(cat "$roaming/velto-onboard/state.json")" == kept ]] || fail "the data folder was touched"
rm -rf "$roaming/velto-onboard"
echo "removed again; the data folder was left"
