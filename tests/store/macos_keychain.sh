#!/usr/bin/env bash
# Runs the keychain tests of test_store on macOS against a keychain file
# created for this run, never the login keychain: the tests reach it through
# VELTO_ONBOARD_TEST_KEYCHAIN. The keychain is deleted afterwards and the
# user's keychain search list put back as it was. Exit 77 (skipped) off macOS.
set -uo pipefail
binary=$1
skip() { echo "SKIPPED: $*" >&2; exit 77; }

[[ "$(uname)" == Darwin ]] || skip "the keychain tests run on macOS only"
command -v security >/dev/null || skip "security is missing"

dir=$(mktemp -d "${TMPDIR:-/tmp}/velto-keychain-XXXXXX") || skip "no temporary directory"
keychain=$dir/velto-test.keychain-db
password=$(LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 24)
searchList=()
while IFS= read -r line; do
  line=${line#"${line%%[![:space:]]*}"}
  line=${line#\"}
  searchList+=("${line%\"}")
done < <(security list-keychains -d user)

cleanup() {
  security delete-keychain "$keychain" 2>/dev/null
  ((${#searchList[@]})) && security list-keychains -d user -s "${searchList[@]}"
  rm -rf "$dir"
}
trap cleanup EXIT

security create-keychain -p "$password" "$keychain" || skip "security cannot create a keychain"
security set-keychain-settings "$keychain"  # no lock after a timeout during the run
security unlock-keychain -p "$password" "$keychain" || skip "security cannot unlock the test keychain"

VELTO_TEST_SECRET_SERVICE=1 VELTO_ONBOARD_TEST_KEYCHAIN=$keychain \
  "$binary" --gtest_filter="SecretService.*"
