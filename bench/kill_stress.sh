#!/usr/bin/env bash
# Kill stress: an import killed with SIGKILL at random instants, then continued as the command
# line advises (`--duplicates skip`), must end with every file of the card byte for byte at the
# destination, and nothing else there. Not part of the tests: it runs for minutes.
#
# Usage: kill_stress.sh BUILD_DIR   (any build with corvanta-cli; scripts/build-release.sh makes one)
#
# STRESS_ROUNDS (default 100) rounds, each on a fresh destination and a fresh import history: up
# to STRESS_KILLS (default 4) imports killed at a random instant within the time one whole import
# takes, then one import left to finish. Every import gets STRESS_ARGS (default
# `--duplicates skip`); with `--new-only` in them (for example `--new-only --verify`, under the
# default rename) a last import checks that the history holds every file of the card. The
# card-like tree (40 raws of 1-4 MB, three 40 MB clips, a few small files) lives in a temporary
# folder under STRESS_DIR (default /var/tmp), with the data folder of every import. Prints how
# many kills landed while the import ran, the files expected and found and the copies under a
# free name ("(1)" twins); exits 1 at the first round that lost a byte, left anything else at
# the destination or did not record a file.
set -euo pipefail

build=$(cd "${1:?usage: kill_stress.sh BUILD_DIR}" && pwd)
cli=$build/corvanta-cli
[ -x "$cli" ] || { echo "missing $cli" >&2; exit 2; }
rounds=${STRESS_ROUNDS:-100}
max_kills=${STRESS_KILLS:-4}
read -r -a args <<<"${STRESS_ARGS:---duplicates skip}"
new_only=false
for arg in "${args[@]}"; do
  [ "$arg" = --new-only ] && new_only=true
done
work=$(mktemp -d "${STRESS_DIR:-/var/tmp}/corvanta-stress.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The imports' data folder (their import history), never the user's.
export APPDATA=$work/appdata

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
"$cli" import "$card" "$work/timing" --sort mirror "${args[@]}" --quiet >/dev/null
span_us=$((($(date +%s%N) - start) / 1000))
rm -rf "$work/timing"
rm -rf "$APPDATA"
files=$(find "$card" -type f | wc -l)
echo "one import: $((span_us / 1000)) ms; $rounds rounds of up to $max_kills kills;" \
  "options: ${args[*]}" >&2

kills=0
found=0
twins=0
for round in $(seq 1 "$rounds"); do
  out=$work/out
  rm -rf "$out" "$APPDATA"
  for _ in $(seq 1 $((RANDOM % max_kills + 1))); do
    "$cli" import "$card" "$out" --sort mirror "${args[@]}" --quiet >/dev/null 2>&1 &
    pid=$!
    sleep "$(awk -v r="$RANDOM$RANDOM" -v span="$span_us" 'BEGIN { printf "%.6f", (r % span) / 1e6 }')"
    if kill -KILL "$pid" 2>/dev/null; then
      kills=$((kills + 1))
    fi
    wait "$pid" 2>/dev/null || true
  done
  if ! summary=$("$cli" import "$card" "$out" --sort mirror "${args[@]}" --quiet 2>&1); then
    echo "round $round: the continuing import failed:" >&2
    echo "$summary" >&2
    exit 1
  fi
  found=$((found + $(find "$out" -type f | wc -l)))
  twins=$((twins + $(find "$out" -type f -name '* ([0-9]*)*' | wc -l)))
  # diff also names every file that is only at the destination (a twin, a file set aside).
  if ! diff -r "$card" "$out" >"$work/diff" 2>&1; then
    echo "round $round: the destination differs from the card after $kills kills:" >&2
    cat "$work/diff" >&2
    echo "$summary" >&2
    exit 1
  fi
  if $new_only; then
    recorded=$("$cli" import "$card" "$out" --sort mirror "${args[@]}" --quiet 2>&1 |
      sed -n 's/^  already imported  *\([0-9]*\)$/\1/p')
    if [ "$recorded" != "$files" ]; then
      echo "round $round: the history holds ${recorded:-no} of the $files files" >&2
      exit 1
    fi
  fi
done
echo "passed: $rounds rounds, $kills kills while an import ran; files expected" \
  "$((rounds * files)), found $found, byte for byte; $twins copies under a free name"
