#!/usr/bin/env bash
# Installs what is needed and makes the Release build in build/release (no tests). Arguments are
# passed to the CMake configuration (bench.sh adds the benchmark's helpers).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANTA_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build "$build" >/dev/null
