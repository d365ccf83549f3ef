#!/usr/bin/env bash
# The Windows stage: configures and builds every target for Windows with mingw-w64 against the
# libraries of scripts/windows-deps.sh (which must have been built), runs the tests under Wine,
# one process per test, then makes the signed installer and checks it under Wine
# (scripts/windows-installer.sh --check).
# Usage: windows.sh [BUILD_DIR] (default build/windows); CORVANTA_JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows}
jobs=${CORVANTA_JOBS:-$(nproc)}

if ! deps=$(bash scripts/windows-deps.sh --check); then
  echo "windows: the Windows libraries are not built; build them with: bash scripts/windows-deps.sh" >&2
  exit 1
fi
started=$SECONDS

# The build's programs and the tests run in a Wine prefix of the build's own.
mkdir -p "$build"
export WINEPREFIX=$PWD/$build/wine
export CORVANTA_WINDOWS_DEPS=$deps
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/windows-toolchain.cmake \
  -DCORVANTA_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs"
built=$SECONDS

status=0
# The tests not yet mended for Windows (tests/windows-left-out.txt: a name and why on each line)
# are left out, each named with its reason.
left_out=()
while IFS=$'\t' read -r name reason; do
  [ -n "$name" ] && [ "${name:0:1}" != "#" ] || continue
  left_out+=("$name")
  echo "Left out on Windows $name: $reason"
done <tests/windows-left-out.txt
exclude=()
if [ ${#left_out[@]} -gt 0 ]; then
  exclude=(-E "^($(IFS='|'; echo "${left_out[*]}"))\$")
fi
# The Wine server is started once, before the tests start their programs side by side; then the
# first program with a window, which in a new Wine prefix can outlast a test's timeout while the
# prefix is set up, runs before the tests, whatever its outcome.
wine=${WINE:-$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)}
wineserver=$(command -v wineserver || echo "$(dirname "$wine")/wineserver")
mkdir -p "$WINEPREFIX"
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
timeout 120 scripts/wine-run.sh "$deps" "$build/tests/corvanta_tests.exe" \
  --gtest_filter='FocusWheelComboBoxTest.*' >/dev/null 2>&1 || true
# A short timeout: a test that hangs under Wine fails on its own, and the others go on. Under
# Wine the first programs started side by side in a prefix at times never get going: a test that
# failed is run once more, and fails the stage only when it fails again.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 60 --repeat until-pass:2 \
  "${exclude[@]}" "$@" || status=$?
tested=$SECONDS
echo "windows: ${#left_out[@]} tests left out"

log="$build/Testing/Temporary/LastTest.log"
if [ -f "$log" ]; then
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $3 }
    /: Skipped$/ { reading = 1; reason = ""; next }
    reading && /^\[  SKIPPED \]/ { printf "Skipped (Windows) %s: %s\n", name, reason; reading = 0; next }
    reading { reason = reason (reason == "" ? "" : " ") $0 }
  ' "$log"
fi

setup=$(bash scripts/windows-installer.sh --check "$build" "$deps") || status=1
if [ -n "$setup" ]; then
  echo "windows: installer $setup ($(du -k "$setup" | cut -f1) KiB)"
fi
echo "windows: build $((built - started)) s, tests $((tested - built)) s," \
  "installer $((SECONDS - tested)) s"
exit "$status"
