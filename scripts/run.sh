#!/usr/bin/env bash
# Builds Corvanta (Release) and starts the desktop app, passing the arguments on. With "cli" as
# the first argument it starts the command-line front-end instead, with the arguments after it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-release.sh
if [ "${1:-}" = cli ]; then
  shift
  exec build/release/corvanta-cli "$@"
fi
exec build/release/corvanta "$@"
