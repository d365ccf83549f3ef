#!/usr/bin/env bash
# Import benchmark: corvanta-cli (mirroring the tree, as cp -r does) against cp -r (and, for
# verified imports, cp -r + sync +
# sha256sum over the sources and over the copies). Each scenario runs BENCH_RUNS times (default 5),
# alternating Corvanta and its baseline; the figure is the median of the per-pair time ratios.
# The data lives in one temporary folder under BENCH_DIR (default /var/tmp), on one file system.
# When the page cache can be dropped (root), it is dropped before every timed run.
# BENCH_ONLY="small" (or any of: card small verified) runs only those scenarios.
set -euo pipefail

cli=${1:?usage: import_bench.sh PATH_TO_CORVANTA_CLI}
runs=${BENCH_RUNS:-5}
only=" ${BENCH_ONLY:-card small verified} "
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/corvanta-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

drop_caches() {
  sync
  if [ -w /proc/sys/vm/drop_caches ]; then
    echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || true
  fi
}

random_file() {  # path size-in-bytes
  mkdir -p "$(dirname "$1")"
  head -c "$2" /dev/urandom >"$1"
}

between() {  # low high (MB) -> bytes
  echo $(((RANDOM % ($2 - $1 + 1) + $1) * 1000 * 1000 + RANDOM))
}

make_card() {  # a card-like tree of about 2.5 GB
  local root=$1 i
  for i in $(seq 1 120); do
    random_file "$root/DCIM/$((100 + i % 4))CANON/IMG_$((1000 + i)).CR3" "$(between 6 12)"
  done
  for i in $(seq 1 24); do
    random_file "$root/DCIM/$((100 + i % 4))CANON/IMG_$((2000 + i)).TIF" "$(between 25 30)"
  done
  for i in $(seq 1 4); do
    random_file "$root/DCIM/$((100 + i % 4))CANON/MVI_$((3000 + i)).MP4" "$(between 195 205)"
  done
  for i in $(seq 1 100); do
    random_file "$root/PRIVATE/M4ROOT/CLIP/C$((4000 + i)).XML" $((1000 + RANDOM % 3000))
  done
}

make_small() {  # 5,000 files of 16 KiB in 50 folders
  local root=$1 folder i
  for folder in $(seq 1 50); do
    mkdir -p "$root/F$folder"
    for i in $(seq 1 100); do
      head -c 16384 /dev/urandom >"$root/F$folder/S$i.JPG"
    done
  done
}

seconds() {  # command... -> elapsed seconds on stdout; the command's output goes to $work/last.out
  local start end
  start=$(date +%s.%N)
  "$@" >"$work/last.out" 2>/dev/null
  end=$(date +%s.%N)
  awk -v a="$end" -v b="$start" 'BEGIN { print a - b }'
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

cp_baseline() { cp -r "$1" "$2"; }
verified_baseline() {
  cp -r "$1" "$2" && sync &&
    find "$1" -type f -print0 | xargs -0 sha256sum >/dev/null &&
    find "$2" -type f -print0 | xargs -0 sha256sum >/dev/null
}

# scenario name source baseline-label baseline-function [corvanta options...]
scenario() {
  local name=$1 source=$2 label=$3 baseline=$4
  shift 4
  local ours theirs ratios=() oursAll=() theirsAll=() run
  : >"$work/$name.stats"
  for run in $(seq 1 "$runs"); do
    rm -rf "$work/dst"
    drop_caches
    ours=$(seconds "$cli" import "$source" "$work/dst" --sort mirror --quiet --stats "$@")
    grep -h 'peak memory' "$work/last.out" >>"$work/$name.stats" || true
    rm -rf "$work/dst"
    drop_caches
    theirs=$(seconds "$baseline" "$source" "$work/dst")
    oursAll+=("$ours")
    theirsAll+=("$theirs")
    ratios+=("$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')")
  done
  rm -rf "$work/dst"
  printf '%s: corvanta %.2f s, %s %.2f s, ratio %.2f\n' "$name" \
    "$(printf '%s\n' "${oursAll[@]}" | median)" "$label" \
    "$(printf '%s\n' "${theirsAll[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | median)"
}

wanted() { [[ "$only" == *" $1 "* ]]; }

echo "Generating data in $work ..." >&2
if wanted card || wanted verified; then make_card "$work/card"; fi
if wanted small; then make_small "$work/small"; fi
echo "$(du -sh "$work"/* | tr '\t\n' ' ')- $runs runs each" >&2

if wanted card; then
  scenario card "$work/card" "cp -r" cp_baseline
  memory=$(sed -E 's/peak memory: ([0-9.]+ [A-Za-z]+);.*/\1/' "$work/card.stats" | sort -h | tail -1)
  echo "memory: peak resident $memory during the card import (largest of $runs runs)"
fi
if wanted small; then
  scenario small "$work/small" "cp -r" cp_baseline
fi
if wanted verified; then
  scenario verified "$work/card" "cp -r + sync + sha256sum x2" verified_baseline --verify
  stall=$(sed -E 's/.*largest event-loop gap: ([0-9]+) ms/\1/' "$work/verified.stats" | sort -n | tail -1)
  echo "stall: largest event-loop gap $stall ms during the verified import (largest of $runs runs)"
fi
