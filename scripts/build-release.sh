#!/usr/bin/env bash
# Installs what is needed and makes the Release build in build/release (no tests). Arguments are
# passed to the CMake configuration (bench.sh adds the import benchmark's helpers).
# On a terminal the build shows its progress; elsewhere it is quiet unless it fails. Its errors
# are always shown, on standard error (standard output stays the product's).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh run

build=build/release
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANTA_BUILD_TESTS=OFF "$@" \
    >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
if [ -t 2 ]; then
  cmake --build "$build" >&2
elif ! cmake --build "$build" >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
