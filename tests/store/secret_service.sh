#!/usr/bin/env bash
# Runs the keychain tests of test_store that need a session bus of their own:
# BareBus on a bus where no keyring answers, then SecretService against a
# gnome-keyring-daemon unlocked with a test password, both with a throw-away
# home. Nothing of the user's own keyring is read or written. Exit 77
# (skipped) when the bus or the keyring cannot start.
set -uo pipefail
binary=$1
skip() { echo "SKIPPED: $*" >&2; exit 77; }

for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
  command -v "$tool" >/dev/null || skip "$tool is missing (bash scripts/deps.sh test installs it)"
done

home=$(mktemp -d "${TMPDIR:-/tmp}/velto-keyring-XXXXXX") || skip "no temporary directory"
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME=$home XDG_DATA_HOME=$home/share XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
  XDG_RUNTIME_DIR=$home/run
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

quiet() { grep -v "Failed to set fd limit" >&2; }  # dbus-daemon's notice in containers
bare_bus=$(cd "$(dirname "$0")" && pwd)/bare_bus.conf
timeout 30 dbus-run-session -- true 2>/dev/null || skip "dbus-run-session cannot start a session bus"
timeout 30 dbus-run-session --config-file="$bare_bus" -- true 2>/dev/null ||
  skip "dbus-run-session cannot start a session bus from $bare_bus"

timeout 60 dbus-run-session --config-file="$bare_bus" -- \
  env VELTO_TEST_BARE_BUS=1 "$binary" --gtest_filter="BareBus.*" 2> >(quiet) || exit

# Inside the session: start the keyring, prove it answers, then run the tests.
session='
  echo velto-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 ||
    { echo "SKIPPED: gnome-keyring-daemon does not start" >&2; exit 77; }
  printf probe | secret-tool store --label=probe service velto-onboard-probe account probe 2>/dev/null &&
    [[ $(secret-tool lookup service velto-onboard-probe account probe 2>/dev/null) == probe ]] ||
    { echo "SKIPPED: the keyring started but does not answer on the session bus" >&2; exit 77; }
  secret-tool clear service velto-onboard-probe account probe
  VELTO_TEST_SECRET_SERVICE=1 exec "$1" --gtest_filter="SecretService.*"
'
timeout 120 dbus-run-session -- bash -c "$session" keyring-session "$binary" 2> >(quiet)
