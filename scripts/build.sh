#!/usr/bin/env bash
# Configures and builds into ./build. Extra arguments go to the build step (e.g. --target X).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$( (nproc || sysctl -n hw.ncpu) 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VELTO_CMAKE_ARGS:-} >/dev/null
cmake --build build -j "$jobs" "$@"
