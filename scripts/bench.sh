#!/usr/bin/env bash
# Builds Corvanta (Release) and runs the import benchmark. Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-release.sh
bash bench/import_bench.sh "$PWD/build/release/corvanta-cli"
