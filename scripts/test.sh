#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
# The back end's folders include only those below them, with the one named exception.
python3 scripts/upward_includes.py
# The page's modules import one another without a circle (the build installed madge).
(cd frontend && node_modules/.bin/madge --circular --no-spinner --extensions ts,tsx src)
ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
