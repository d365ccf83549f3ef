#!/usr/bin/env bash
# Builds Corvanta (Release, with the benchmark's helpers) and runs the import benchmark. Not part
# of the test command. See bench/import_bench.sh for its settings (BENCH_RUNS, BENCH_ONLY, ...).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-release.sh -DCORVANTA_BUILD_BENCH=ON
bash bench/import_bench.sh build/release
