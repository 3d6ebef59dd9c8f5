#!/usr/bin/env bash
# Builds the web front end into frontend/dist (called by the build when its
# inputs changed). Installs the packages only when node_modules is missing or
# the lock file changed since the last install: from the npm cache when it
# holds them, and without running any package's install scripts.
#   build_frontend.sh <frontend dir> <stamp file>
set -euo pipefail
dir=$1
stamp=$2
cd "$dir"
installed=node_modules/.quillmarsh-installed
lock=package-lock.json
[[ -f $lock ]] || lock=package.json
if [[ ! -d node_modules || ! -f $installed || $lock -nt $installed ]]; then
  if [[ -f package-lock.json ]]; then
    npm ci --prefer-offline --ignore-scripts --no-audit --no-fund
  else
    npm install --prefer-offline --ignore-scripts --no-audit --no-fund
  fi
  touch "$installed"
fi
npm run build
touch "$stamp"
