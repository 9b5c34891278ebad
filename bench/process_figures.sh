#!/usr/bin/env bash
# Prints the binary's size and its resident memory when idle in serve mode.
set -euo pipefail
bin=${1:-build/velto-onboard}
home=$(mktemp -d)
trap 'kill $pid 2>/dev/null; rm -rf "$home"' EXIT
echo "binary: $(stat -c %s "$bin" 2>/dev/null || stat -f %z "$bin") bytes ($bin)"
VELTO_ONBOARD_HOME=$home "$bin" -serve -no-browser -port 0 >"$home/out" &
pid=$!
sleep 2
if [[ -r /proc/$pid/status ]]; then
  grep -E 'VmRSS|VmHWM' /proc/$pid/status
else
  echo "rss: $(ps -o rss= -p $pid) KiB"
fi
