#!/usr/bin/env bash
# Renders the desktop app's screens into PNG files, under a virtual display (Xvfb), at fixed
# window sizes and with a fresh application data folder. Usage: screenshot.sh [FOLDER]
# (default build/screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-build/screenshots}
bash scripts/setup.sh
bash scripts/build-release.sh
mkdir -p "$out"
out=$(cd "$out" && pwd)

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
APPDATA="$data" XDG_CONFIG_HOME="$data/config" XDG_CACHE_HOME="$data/cache" XDG_RUNTIME_DIR="$data" \
  xvfb-run --auto-servernum --server-args="-screen 0 1920x1080x24" \
  build/release/corvanta-screenshots "$out"
