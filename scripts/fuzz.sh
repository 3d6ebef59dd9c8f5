#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# SECONDS (default 60) on all cores. Findings (crash-*, leak-*, timeout-*)
# land in build-fuzz/findings/<target>/.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
ORT_DIR=$(scripts/setup.sh)
if ! command -v clang++ >/dev/null || ! dpkg -s libclang-rt-14-dev >/dev/null 2>&1; then
  apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
fi
if [[ ! -f build-fuzz/build.ninja ]]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_BUILD_TESTS=OFF \
    -DQM_FUZZ=ON -DQM_ORT_DIR="$ORT_DIR" >/dev/null
fi
cmake --build build-fuzz -j"$(nproc)" --target text_fuzz router_fuzz
# The router reaches the data folders: give it a home of its own.
export HOME="$PWD/build-fuzz/home" XDG_DATA_HOME="$PWD/build-fuzz/home/data"
mkdir -p "$HOME"
for target in text_fuzz router_fuzz; do
  dir="build-fuzz/findings/$target"
  mkdir -p "$dir/corpus"
  (cd "$dir" && "../../tests/fuzz/$target" -max_total_time="$SECONDS_EACH" -jobs="$(nproc)" -workers="$(nproc)" \
     -max_len=4096 -timeout=10 corpus >/dev/null 2>&1) || true
  found=$(find "$dir" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \) | wc -l)
  echo "$target: $found findings in $dir"
done
