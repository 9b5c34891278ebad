#!/usr/bin/env bash
# Builds and runs the YAML fuzzer (libFuzzer + AddressSanitizer). Not part of
# the normal build or test run.
#   bash fuzz/run.sh [seconds]      default 120
# Needs clang 16 or newer (for <expected>); on Debian: clang-16 libclang-rt-16-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
find_clang() { command -v clang++-16 || command -v clang++-17 || command -v clang++ || true; }
cxx=$(find_clang)
if [[ -z "$cxx" || "$($cxx -dumpversion | cut -d. -f1)" -lt 16 ]]; then
  if command -v apt-get >/dev/null; then
    sudo=""; [[ $(id -u) == 0 ]] || sudo=sudo
    $sudo apt-get update -qq && $sudo apt-get install -y -qq clang-16 libclang-rt-16-dev
    cxx=$(find_clang)
  fi
fi
if [[ -z "$cxx" || "$($cxx -dumpversion | cut -d. -f1)" -lt 16 ]]; then
  echo "fuzz/run.sh: needs clang++ 16+ with libFuzzer (Debian: clang-16 libclang-rt-16-dev)" >&2
  exit 1
fi
out=build-fuzz
mkdir -p "$out" "$out/corpus"
# libstdc++ 12 hides <expected> from clang's older __cpp_concepts value; clang 16
# implements what it needs.
"$cxx" -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -Isrc \
  -Wno-macro-redefined -D__cpp_concepts=202002L \
  fuzz/yaml_fuzz.cpp src/formats/yaml/*.cpp -o "$out/yaml_fuzz"
# New finds go to build-fuzz/corpus; the small seed corpus in fuzz/corpus stays as it is.
"$out/yaml_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -dict=fuzz/yaml.dict -artifact_prefix="$out/" "$out/corpus" fuzz/corpus
