#!/usr/bin/env bash
# Builds and runs one libFuzzer target (AddressSanitizer + UndefinedBehaviorSanitizer).
# Not part of the normal build or test run.
#   bash fuzz/run.sh [target] [seconds]     target: yaml (default), jsonc, toml, request; seconds: 120
# Time-outs count wall time: on a busy machine raise FUZZ_TIMEOUT (seconds, default 60).
# New finds go to build-fuzz/corpus-<target>; the seed corpus in fuzz/ stays as it is
# (minimise new finds into it with -merge=1, see below). Crashes land in build-fuzz/<target>-*.
# Needs clang 16 or newer (for <expected>); on Debian: clang-16 libclang-rt-16-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-yaml}
seconds=${2:-120}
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

json_reader="src/formats/json_read.cpp src/formats/json_write.cpp src/formats/jsonc.cpp src/formats/text.cpp src/platform/files.cpp"
extra=()
extra_cxx=()
case "$target" in
  yaml) sources="src/formats/yaml/*.cpp"; corpus=fuzz/corpus; extra=(-dict=fuzz/yaml.dict) ;;
  jsonc) sources="$json_reader" corpus=fuzz/corpus-jsonc ;;
  # toml++ compiled into the target (header-only) so that its parser is instrumented too;
  # its internal assertions are off as in the packaged library (one fires on "[ =="), and
  # its __builtin_unreachable after a whitespace test that U+FEFB reaches is not reported.
  toml) extra_cxx=(-DTOML_HEADER_ONLY=1 "-DTOML_ASSERT(expr)=(void)0" -fno-sanitize=unreachable); sources="src/formats/toml_edit.cpp src/formats/toml_guard.cpp src/formats/toml_quote.cpp"
        corpus=fuzz/corpus-toml ;;
  request) sources="$json_reader src/formats/record.cpp src/catalogue/catalog_json.cpp
                    src/service/apply_request.cpp src/service/request_body.cpp"
           corpus=fuzz/corpus-request ;;
  *) echo "fuzz/run.sh: unknown target $target (yaml, jsonc, toml, request)" >&2; exit 2 ;;
esac

out=build-fuzz
mkdir -p "$out" "$out/corpus-$target"
# libstdc++ 12 hides <expected> from clang's older __cpp_concepts value; clang 16
# implements what it needs.
# shellcheck disable=SC2086
"$cxx" -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc -Ifuzz \
  -Wno-macro-redefined -D__cpp_concepts=202002L "${extra_cxx[@]}" \
  "fuzz/${target}_fuzz.cpp" $sources -o "$out/${target}_fuzz"
"$out/${target}_fuzz" -max_total_time="$seconds" -max_len="${FUZZ_MAX_LEN:-4096}" -timeout="${FUZZ_TIMEOUT:-60}" -rss_limit_mb=2048 \
  "${extra[@]}" -artifact_prefix="$out/${target}-" "$out/corpus-$target" "$corpus"
# To fold new finds into the committed seeds:
#   mkdir fresh && build-fuzz/<target>_fuzz -merge=1 fresh fuzz/<corpus> build-fuzz/corpus-<target>
