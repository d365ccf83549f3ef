#!/usr/bin/env bash
# Builds Corvanta (Release) and starts it, passing the arguments on.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-release.sh
exec build/release/corvanta-cli "$@"
