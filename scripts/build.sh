#!/usr/bin/env bash
# Configures and builds into build/ (used by run.sh and test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
ORT_DIR=$(scripts/setup.sh)
if [[ ! -f build/build.ninja ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_ORT_DIR="$ORT_DIR" >/dev/null
fi
cmake --build build -j"$(nproc)"
