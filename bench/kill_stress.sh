#!/usr/bin/env bash
# Kill stress: an import killed with SIGKILL at random instants, then continued as the command
# line advises (`--duplicates skip`), must end with every file of the card byte for byte at the
# destination, and nothing else there. Not part of the tests: it runs for minutes.
#
# Usage: kill_stress.sh BUILD_DIR   (any build with corvanta-cli; scripts/build-release.sh makes one)
#
# STRESS_ROUNDS (default 100) rounds, each on a fresh destination: up to STRESS_KILLS (default 4)
# imports killed at a random instant within the time one whole import takes, then one import
# left to finish. The card-like tree (40 raws of 1-4 MB, three 40 MB clips, a few small files)
# lives in a temporary folder under STRESS_DIR (default /var/tmp). Prints how many kills landed
# while the import ran and how many rounds passed; exits 1 at the first round that lost a byte.
set -euo pipefail

build=$(cd "${1:?usage: kill_stress.sh BUILD_DIR}" && pwd)
cli=$build/corvanta-cli
[ -x "$cli" ] || { echo "missing $cli" >&2; exit 2; }
rounds=${STRESS_ROUNDS:-100}
max_kills=${STRESS_KILLS:-4}
work=$(mktemp -d "${STRESS_DIR:-/var/tmp}/corvanta-stress.XXXXXX")
trap 'rm -rf "$work"' EXIT

card=$work/card
random_file() {  # path bytes
  mkdir -p "$(dirname "$1")"
  head -c "$2" /dev/urandom >"$1"
}
for i in $(seq 1 40); do
  random_file "$card/DCIM/100CANON/IMG_$((1000 + i)).CR3" $(((RANDOM % 3000 + 1000) * 1000 + RANDOM))
done
for i in 1 2 3; do
  random_file "$card/DCIM/100CANON/MVI_$((2000 + i)).MP4" $((40 * 1000 * 1000 + RANDOM))
done
for i in 1 2 3 4 5; do
  random_file "$card/MISC/INFO_$i.XML" $((RANDOM % 2000 + 1))
done
: >"$card/MISC/EMPTY.DAT"  # an empty source stays an empty copy
# Older than any copy, as on a card: the resume check allows continuing what a run left.
find "$card" -type f -exec touch -d '-1 hour' {} +

# How long one whole import takes: the kills land within it.
start=$(date +%s%N)
"$cli" import "$card" "$work/timing" --sort mirror --quiet >/dev/null
span_us=$((($(date +%s%N) - start) / 1000))
rm -rf "$work/timing"
echo "one import: $((span_us / 1000)) ms; $rounds rounds of up to $max_kills kills" >&2

kills=0
for round in $(seq 1 "$rounds"); do
  out=$work/out
  rm -rf "$out"
  for _ in $(seq 1 $((RANDOM % max_kills + 1))); do
    "$cli" import "$card" "$out" --sort mirror --duplicates skip --quiet >/dev/null 2>&1 &
    pid=$!
    sleep "$(awk -v r="$RANDOM$RANDOM" -v span="$span_us" 'BEGIN { printf "%.6f", (r % span) / 1e6 }')"
    if kill -KILL "$pid" 2>/dev/null; then
      kills=$((kills + 1))
    fi
    wait "$pid" 2>/dev/null || true
  done
  if ! summary=$("$cli" import "$card" "$out" --sort mirror --duplicates skip --quiet 2>&1); then
    echo "round $round: the continuing import failed:" >&2
    echo "$summary" >&2
    exit 1
  fi
  if ! diff -r "$card" "$out" >"$work/diff" 2>&1; then
    echo "round $round: the destination differs from the card after $kills kills:" >&2
    cat "$work/diff" >&2
    echo "$summary" >&2
    exit 1
  fi
done
echo "passed: $rounds rounds, $kills kills while an import ran, every file byte for byte"
