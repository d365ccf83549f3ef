#!/usr/bin/env bash
# Builds the Debian package build/release/corvanta_<version>_amd64.deb with CPack from the Release
# build in build/release (the one scripts/run.sh makes, reused), and prints its path.
# `package.sh --check` then checks it as the test command does (scripts/check-package.sh), and checks
# that check on copies of the package made faulty (scripts/check-package-faults.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/release
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANTA_BUILD_TESTS=OFF \
    -DCORVANTA_PACKAGE=ON >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
# The icons' folder goes into the package whole: drawn afresh, so that an icon left by an earlier
# build (another id, another size) is not packaged with the new ones.
rm -rf "$build/package/icons"
# Only what the package holds: the developer tools of the Release build are left out.
targets=(corvanta corvanta-cli corvanta-installer-launcher corvanta-exif corvanta-crypto corvanta_assets
  corvanta_package_files)
if ! cmake --build "$build" --target "${targets[@]}" >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
rm -f "$build"/corvanta_*.deb
if ! (cd "$build" && cpack -G DEB) >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
package=$(ls "$build"/corvanta_*_amd64.deb)
echo "$package"

if [ "${1:-}" = --check ]; then
  bash scripts/check-package.sh "$package"
  bash scripts/check-package-faults.sh "$package"
fi
