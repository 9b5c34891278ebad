#!/usr/bin/env bash
# Whole-process figures of the program beside a minimal server on the same HTTP
# library, taken in the same run: start to the page answering (median of N
# starts) and resident memory after idling; plus the binary's size and the
# shared libraries it holds when idle.
#   bash bench/process_figures.sh [build-dir] [runs]    default: build 30
# Needs the targets velto-onboard, start_timer and minimal_httplib (and
# minimal_mhd where libmicrohttpd is installed). MINIMAL=httplib|mhd picks the
# floor (default httplib, the library the program serves with today).
set -euo pipefail
build=${1:-build}
runs=${2:-30}
idle_ms=${IDLE_MS:-2000}
bin=$build/velto-onboard
timer=$build/bench/start_timer
minimal=$build/bench/minimal_${MINIMAL:-httplib}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export VELTO_ONBOARD_HOME=$home

echo "binary: $(stat -c %s "$bin") bytes ($bin)"
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

# Alternate the two so that both see the same machine load.
: >"$home/ours" && : >"$home/floor"
for ((i = 0; i < runs; i++)); do
  "$timer" 0 "$bin" -serve -no-browser -port "{port}" >>"$home/ours"
  "$timer" 0 "$minimal" "{port}" >>"$home/floor"
done
ours_us=$(cut -d' ' -f1 "$home/ours" | median)
floor_us=$(cut -d' ' -f1 "$home/floor" | median)
echo "start to page answering, median of $runs: ours ${ours_us} us, $(basename "$minimal") ${floor_us} us," \
  "ratio $(awk -v a="$ours_us" -v b="$floor_us" 'BEGIN {printf "%.2f", a/b}')"

read -r _ ours_rss < <("$timer" "$idle_ms" "$bin" -serve -no-browser -port "{port}")
read -r _ floor_rss < <("$timer" "$idle_ms" "$minimal" "{port}")
echo "VmRSS after ${idle_ms} ms idle: ours ${ours_rss} KiB, $(basename "$minimal") ${floor_rss} KiB," \
  "ratio $(awk -v a="$ours_rss" -v b="$floor_rss" 'BEGIN {printf "%.2f", a/b}')"

# The shared libraries mapped in an idle process.
"$bin" -serve -no-browser -port 0 >/dev/null &
pid=$!
sleep "$(awk -v ms="$idle_ms" 'BEGIN {print ms/1000}')"
echo "shared libraries mapped when idle:"
awk '$6 ~ /\.so/ {print $6}' "/proc/$pid/maps" | sort -u | sed 's/^/  /'
kill "$pid"
