#!/usr/bin/env bash
# Builds Corvanta with AddressSanitizer and UndefinedBehaviorSanitizer, checks the sources' format,
# makes the Debian package from the Release build and checks it (scripts/package.sh --check), builds
# and tests the Windows build under Wine where its libraries are built (scripts/windows.sh), and runs
# every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/asan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANTA_SANITIZE=ON >/dev/null
cmake --build "$build"

bash scripts/check-windows.sh "$build"

status=0
bash scripts/check-format.sh || status=$?
# The package and the Windows stage before the tests, so that ctest's summary closes the output.
bash scripts/package.sh --check || status=$?

# The Windows libraries take long to build, and are built once per machine, never here.
if bash scripts/windows-deps.sh --check >/dev/null 2>&1; then
  bash scripts/windows.sh || status=$?
else
  echo "Skipped the Windows stage: its libraries are not built on this machine" \
    "(build them once with: bash scripts/windows-deps.sh)"
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@" || status=$?

# ctest names the tests it skipped but not why: the reason each gave, from ctest's log.
log="$build/Testing/Temporary/LastTest.log"
if [ -f "$log" ]; then
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $3 }
    /: Skipped$/ { reading = 1; reason = ""; next }
    reading && /^\[  SKIPPED \]/ { printf "Skipped %s: %s\n", name, reason; reading = 0; next }
    reading { reason = reason (reason == "" ? "" : " ") $0 }
  ' "$log"
fi
exit "$status"
