#!/usr/bin/env bash
# Start-up benchmark of the desktop app against a bare Qt Widgets window, on a virtual display.
# Usage: startup_bench.sh BUILD_DIR (a Release build). BENCH_RUNS sets the number of runs (5).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: startup_bench.sh BUILD_DIR}
# Access control off: the probe reads the display without the session's cookie; no reset of
# the server each time its last client goes, which would refuse the next run's connection.
xvfb-run --auto-servernum --server-args="-screen 0 1600x1000x24 -ac -noreset" \
  /usr/bin/python3 bench/startup_bench.py "$build/corvanta" "$build/corvanta-bare-window" \
  "${BENCH_RUNS:-5}"
