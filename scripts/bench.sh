#!/usr/bin/env bash
# Builds Corvanta (Release) and runs the import benchmark. Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANTA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null

bash bench/import_bench.sh "$PWD/$build/corvanta-cli"
