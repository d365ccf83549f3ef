#!/usr/bin/env bash
# Builds Corvanta (Release, with the import benchmark's helpers) and runs the benchmarks. Not
# part of the test command.
# Usage: bench.sh [import|startup|queue|preview] (all by default).
set -euo pipefail
cd "$(dirname "$0")/.."

which=${1:-all}
bash scripts/setup.sh
bash scripts/build-release.sh -DCORVANTA_BUILD_BENCH=ON
if [ "$which" = all ] || [ "$which" = import ]; then
  bash bench/import_bench.sh "$PWD/build/release"
fi
if [ "$which" = all ] || [ "$which" = startup ]; then
  bash bench/startup_bench.sh "$PWD/build/release"
fi
if [ "$which" = all ] || [ "$which" = queue ]; then
  build/release/corvanta-queue-bench
fi
if [ "$which" = all ] || [ "$which" = preview ]; then
  CORVANTA_MODULE_DIR="$PWD/build/release/modules" build/release/bench/corvanta-preview-bench \
    ${BENCH_PREVIEW_PHOTOS:-1000} ${BENCH_PREVIEW_MIB:-15} 20 5000
fi
