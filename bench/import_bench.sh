#!/usr/bin/env bash
# Import benchmark: corvanta-cli (mirroring the tree, as cp -r does) against cp -r, and, for
# verified imports, against cp -r + sync + sha256sum over the sources and over the copies. A
# minimal copier of our own (a recursive walk, copy_file_range 1 MiB per call, no checks) is timed
# beside them as the floor.
#
# Usage: import_bench.sh BUILD_DIR   (a Release build with -DCORVANTA_BUILD_BENCH=ON)
#
# Each scenario runs BENCH_RUNS times (default 5), Corvanta, its baseline and the floor taking
# turns (Corvanta and its baseline going first by turns); a ratio is the median of the per-turn
# ratios, for wall time and for CPU seconds (user + system, steadier than wall time on a shared
# machine). Beside the wall-time ratio stand the lowest and highest of the turns' ratios, to show
# how far one turn may stray, and the ratio of the fastest run of each ("best"): on a virtual
# machine whose host now and then slows every copy of memory several times over, it shows what
# each costs when nothing holds it up. When the page cache can be dropped (root), it is dropped
# before every cold run; otherwise the report says that the cold rows ran with whatever the cache
# held. Beside each event-loop gap stands the largest gap an idle process saw meanwhile
# (bench/loop_probe.cpp): the share of the machine itself, busy or not.
#
# The import history (import_history.sqlite3) is written in a data folder of the run's own
# (APPDATA), never the user's; the "history" row times the small-file import with it against the
# same import with --no-history. The "capture" row imports the card-like tree into date folders
# named after the capture dates of its photos and clips (whose first bytes are real headers: EXIF
# in the TIF and CR3 files, a movie header in the MP4 files) against the same import by file times.
#
# The "smallverified" row imports the 5,000 small files with --verify against cp -r + sync +
# sha256sum over the sources and over the copies, as the verified card-like tree does.
#
# The "backup" row imports the card-like tree, cold, to a destination and a backup destination at
# once (--backup), whose two copies are on their devices when it ends, against what does the same
# with cp -r: cp -r to each one after the other, then sync, all timed. Between the two cp -r the
# source's pages are dropped from the cache (untimed), so that the second reads the card cold, as a
# second import of a card does; the ratio against the same pair without its sync stands beside it.
# Its CPU seconds are set against those of the first cp -r alone. Its floor is the minimal copier
# reading each file once and writing it to both destinations, then sync, set against the same
# pair: what the machine allows a copier that reads the card once.
#
# The "largebackup" row (not run unless BENCH_ONLY names it: it takes minutes) is the backup row on
# a card-like tree scaled by BENCH_LARGE_CARD_PERCENT (default: enough that the two copies are
# twice the kernel's dirty-page limit, vm.dirty_ratio of the memory available, at least 400),
# where the pair's writes no longer fit in the cache.
#
# The "manifests" row times the verified import of the card-like tree with --manifest (an ASC MHL
# generation and a sha256sum list, their digests from the copy's own reading) against the same
# verified import without.
#
# The "rename" row imports the card-like tree, cold, with its copies named by a file name template
# (capture time and a sequence number from the import history) against the same import keeping
# the card's names.
#
# BENCH_ONLY="card small" (any of: card warm small smallverified history verified engine capture
# manifests backup rename largebackup) runs only those scenarios.
# BENCH_CARD_PERCENT scales the number of files of the card-like tree (default 100: about 2.5 GB).
# The data lives in one temporary folder under BENCH_DIR (default /var/tmp), on one file system.
set -euo pipefail

build=$(cd "${1:?usage: import_bench.sh BUILD_DIR}" && pwd)
cli=$build/corvanta-cli
floor=$build/bench/floor-copy
engine=$build/bench/engine-stall-bench
probe=$build/bench/loop-probe
for tool in "$cli" "$floor" "$engine" "$probe"; do
  [ -x "$tool" ] || { echo "missing $tool (configure with -DCORVANTA_BUILD_BENCH=ON)" >&2; exit 2; }
done
runs=${BENCH_RUNS:-5}
only=" ${BENCH_ONLY:-card warm small smallverified history verified manifests engine capture backup rename} "
percent=${BENCH_CARD_PERCENT:-100}
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/corvanta-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export APPDATA=$work/appdata

if [ -w /proc/sys/vm/drop_caches ] && echo 3 2>/dev/null >/proc/sys/vm/drop_caches; then
  can_drop=1
  cache_mode="cold: page cache dropped before every cold run (sync; echo 3 > /proc/sys/vm/drop_caches)"
else
  can_drop=0
  cache_mode="NOT cold: the page cache cannot be dropped here (not root), cold rows ran warm"
fi

drop_caches() {
  sync
  if [ "$can_drop" = 1 ]; then echo 3 >/proc/sys/vm/drop_caches; fi
}

random_file() {  # path size-in-bytes
  mkdir -p "$(dirname "$1")"
  head -c "$2" /dev/urandom >"$1"
}

between() {  # low high (MB) -> bytes
  echo $(((RANDOM % ($2 - $1 + 1) + $1) * 1000 * 1000 + RANDOM))
}

scaled() { local n=$(($1 * percent / 100)); echo $((n > 0 ? n : 1)); }

make_card() {  # a card-like tree of about 2.5 GB at 100 %
  local root=$1 i
  for i in $(seq 1 "$(scaled 120)"); do
    random_file "$root/DCIM/$((100 + i % 4))CANON/IMG_$((1000 + i)).CR3" "$(between 6 12)"
  done
  for i in $(seq 1 "$(scaled 24)"); do
    random_file "$root/DCIM/$((100 + i % 4))CANON/IMG_$((2000 + i)).TIF" "$(between 25 30)"
  done
  for i in $(seq 1 "$(scaled 4)"); do
    random_file "$root/DCIM/$((100 + i % 4))CANON/MVI_$((3000 + i)).MP4" "$(between 195 205)"
  done
  for i in $(seq 1 100); do
    random_file "$root/PRIVATE/M4ROOT/CLIP/C$((4000 + i)).XML" $((1000 + RANDOM % 3000))
  done
  with_headers "$root"
}

# Writes a camera's header over the first bytes of each TIF, CR3 and MP4 file under the folder:
# EXIF dates in a TIFF directory (in a CR3, inside its movie box's Canon box), a movie header in
# an MP4; the rest of each file is its media data.
with_headers() {
  python3 - "$1" <<'PY'
import os, struct, sys

def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload

def tiff(entries):  # little-endian: IFD0 holds ASCII entries and, for tag 0x8769, a sub-IFD
    def directory(at, items):
        data, out = b"", b""
        data_at = at + 2 + 12 * len(items) + 4
        sub = None
        for tag, value in items:
            if tag == 0x8769:
                sub = value
                data += struct.pack("<HHII", tag, 4, 1, 0)
                continue
            value = value + b"\0"
            data += struct.pack("<HHII", tag, 2, len(value), data_at + len(out))
            out += value + (b"\0" if len(value) % 2 else b"")
        block = struct.pack("<H", len(items)) + data + b"\0\0\0\0" + out
        if sub is not None:
            sub_at = at + len(block)
            index = [tag for tag, _ in items].index(0x8769)
            pos = 2 + 12 * index + 8
            block = block[:pos] + struct.pack("<I", sub_at) + block[pos + 4:]
            block += directory(sub_at, sub)
        return block
    return b"II*\0" + struct.pack("<I", 8) + directory(8, entries)

taken = b"2021:06:15 23:30:00"
exif = [(0x0132, b"2023:01:02 10:11:12"), (0x8769, [(0x9003, taken), (0x9004, taken)])]
canon = bytes.fromhex("85c0b687820f11e08111f4ce462b6a48")
created = 3_700_000_000  # seconds since 1904

for folder, _, names in os.walk(sys.argv[1]):
    for name in names:
        path = os.path.join(folder, name)
        size = os.path.getsize(path)
        kind = name.rsplit(".", 1)[-1].upper()
        if kind == "TIF":
            header = tiff(exif)
        elif kind == "CR3":
            cmt1 = tiff([(0x0132, b"2023:01:02 10:11:12")])
            cmt2 = tiff([(0x9003, taken)])
            head = box(b"ftyp", b"crx \0\0\0\1crx isom") + box(
                b"moov", box(b"uuid", canon + box(b"CMT1", cmt1) + box(b"CMT2", cmt2)))
            header = head + struct.pack(">I", size - len(head)) + b"mdat"
        elif kind == "MP4":
            mvhd = box(b"mvhd", b"\0\0\0\0" + struct.pack(">IIII", created, created, 600, 6000)
                       + bytes(80))
            head = box(b"ftyp", b"isom\0\0\2\0isomiso2mp41") + box(b"moov", mvhd)
            header = head + struct.pack(">I", size - len(head)) + b"mdat"
        else:
            continue
        with open(path, "r+b") as f:
            f.write(header)
PY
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

# An idle process that notes the largest gap between its own 10 ms wake-ups: what the machine alone
# adds to an event-loop gap measured meanwhile. probe_start, then probe_stop FILE appends it.
probe_start() { "$probe" >"$work/probe.out" & probe_pid=$!; }
probe_stop() { kill -TERM "$probe_pid" && wait "$probe_pid" && cat "$work/probe.out" >>"$1"; }

# timed command... -> "wall cpu" (seconds) on stdout; the command's output goes to $work/last.out
timed() {
  local TIMEFORMAT='%R %U %S' times
  times=$({ time "$@" >"$work/last.out" 2>&1; } 2>&1) || {
    echo "failed: $*" >&2
    cat "$work/last.out" >&2
    exit 1
  }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$times"
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

lowest() { sort -g | head -1; }
spread() { sort -g | awk 'NR == 1 { low = $1 } { high = $1 } END { printf "%.2f-%.2f", low, high }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > 0 ? a / b : 0) }'; }

cp_baseline() { cp -r "$1" "$2"; }
verified_baseline() {
  cp -r "$1" "$2" && sync &&
    find "$1" -type f -print0 | xargs -0 sha256sum >/dev/null &&
    find "$2" -type f -print0 | xargs -0 sha256sum >/dev/null
}
corvanta() { "$cli" import "$1" "$2" --sort mirror --quiet --stats "${@:3}"; }
corvanta_without_history() { corvanta "$1" "$2" --no-history; }
corvanta_verified() { corvanta "$1" "$2" --verify; }
by_file_time() { "$cli" import "$1" "$2" --sort byDate --quiet --stats; }
keeping_names() { corvanta "$1" "$2"; }

# scenario KEY ROW TARGET SOURCE COLD(1/0) BASELINE-LABEL BASELINE-FUNCTION WITH-FLOOR(1/0)
#          [corvanta options]
# Prints one row and keeps the --stats lines of Corvanta's runs in $work/KEY.stats.
scenario() {
  local key=$1 row=$2 target=$3 source=$4 cold=$5 label=$6 baseline=$7 with_floor=$8
  shift 8
  local run ours theirs lowest wall=() cpu=() floors=() oursAll=() theirsAll=() floorAll=()
  : >"$work/$key.stats"
  : >"$work/$key.probe"
  prepare() {
    rm -rf "$work/dst"
    if [ "$cold" = 1 ]; then drop_caches; fi
  }
  if [ "$cold" = 0 ]; then  # one untimed turn brings the source into the cache
    rm -rf "$work/dst"
    cp -r "$source" "$work/dst"
  fi
  for run in $(seq 1 "$runs"); do
    # The two take turns going first: what the machine does meanwhile (another process, the host,
    # the disk still settling what the previous run wrote) weighs on both alike.
    if [ $((run % 2)) = 0 ]; then
      prepare
      theirs=$(timed "$baseline" "$source" "$work/dst")
    fi
    prepare
    probe_start
    ours=$(timed corvanta "$source" "$work/dst" "$@")
    probe_stop "$work/$key.probe"
    grep -h 'peak memory' "$work/last.out" >>"$work/$key.stats" || true
    if [ $((run % 2)) = 1 ]; then
      prepare
      theirs=$(timed "$baseline" "$source" "$work/dst")
    fi
    oursAll+=("${ours% *}")
    theirsAll+=("${theirs% *}")
    wall+=("$(ratio "${ours% *}" "${theirs% *}")")
    cpu+=("$(ratio "${ours#* }" "${theirs#* }")")
    if [ "$with_floor" = 1 ]; then
      prepare
      lowest=$(timed "$floor" "$source" "$work/dst")
      floorAll+=("${lowest% *}")
      floors+=("$(ratio "${ours% *}" "${lowest% *}")")
    fi
  done
  rm -rf "$work/dst"
  local floor_text="-"
  if [ "$with_floor" = 1 ]; then
    floor_text=$(printf '%.2f s, corvanta / floor %.2f' \
      "$(printf '%s\n' "${floorAll[@]}" | median)" "$(printf '%s\n' "${floors[@]}" | median)")
  fi
  printf '%-30s | %8.2f s | %8.2f s  %-24s | %5.2f (%-7s) | %-11s | %4.2f | %9.2f | %s\n' "$row" \
    "$(printf '%s\n' "${oursAll[@]}" | median)" "$(printf '%s\n' "${theirsAll[@]}" | median)" \
    "($label)" "$(printf '%s\n' "${wall[@]}" | median)" "$target" \
    "$(printf '%s\n' "${wall[@]}" | spread)" \
    "$(ratio "$(printf '%s\n' "${oursAll[@]}" | lowest)" "$(printf '%s\n' "${theirsAll[@]}" | lowest)")" \
    "$(printf '%s\n' "${cpu[@]}" | median)" "$floor_text"
}

wanted() { [[ "$only" == *" $1 "* ]]; }

echo "Generating data in $work ..." >&2
if wanted card || wanted warm || wanted verified || wanted manifests || wanted engine || wanted capture ||
  wanted backup || wanted rename; then
  make_card "$work/card"
fi
if wanted small || wanted smallverified || wanted history; then make_small "$work/small"; fi
echo "Data: $(du -sh "$work"/* | tr '\t\n' ' ')- $runs runs each; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Cache: $cache_mode"
echo
printf '%-30s | %10s | %10s  %-24s | %-15s | %-11s | %4s | %9s | %s\n' "scenario" "corvanta" \
  "baseline" "" "wall (target)" "turns" "best" "CPU ratio" "floor (minimal copier)"

if wanted card; then
  scenario card "card-like tree, cold" "<= 1.05" "$work/card" 1 "cp -r" cp_baseline 1
  echo "  (target for the CPU ratio of the cold card-like tree: <= 1.2)"
fi
if wanted warm; then
  scenario warm "card-like tree, warm" "<= 1.05" "$work/card" 0 "cp -r" cp_baseline 1
fi
if wanted capture; then
  scenario capture "card-like tree by capture date, cold" "<= 1.10" "$work/card" 1 \
    "by file time" by_file_time 0 --sort byDate --date-from capture
fi
if wanted rename; then
  scenario rename "card-like tree renamed, cold" "<= 1.05" "$work/card" 1 "names kept" \
    keeping_names 0 --rename "{YYYY}{MM}{DD}_{hh}{mm}{ss}_{SEQ}"
fi
# Drops the source's pages from the cache, and only those: nothing is written back meanwhile.
evict_source() {
  python3 - "$1" <<'PY'
import os, sys
for folder, _, names in os.walk(sys.argv[1]):
    for name in names:
        fd = os.open(os.path.join(folder, name), os.O_RDONLY)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)
PY
}
add() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", a + b }'; }

# The floor of the backup rows does what the pair does: its copies are on their devices at the end.
floor_then_sync() { "$floor" "$@" && sync; }

# backup_row ROW TARGET CARD: --backup against cp -r twice then sync (see the header).
backup_row() {
  local row=$1 target=$2 card=$3 run ours lowest first second flushed
  local wall=() cpu=() bareWall=() oursAll=() pairAll=() floorAll=() floorWall=()
  for run in $(seq 1 "$runs"); do
    rm -rf "$work/dst" "$work/dst.backup"
    drop_caches
    ours=$(timed corvanta "$card" "$work/dst" --backup "$work/dst.backup")
    rm -rf "$work/dst" "$work/dst.backup"
    drop_caches
    lowest=$(timed floor_then_sync "$card" "$work/dst" "$work/dst.backup")
    rm -rf "$work/dst" "$work/dst.backup"
    drop_caches
    first=$(timed cp -r "$card" "$work/dst")
    evict_source "$card"
    second=$(timed cp -r "$card" "$work/dst.backup")
    flushed=$(timed sync)
    pair=$(add "$(add "${first% *}" "${second% *}")" "${flushed% *}")
    oursAll+=("${ours% *}")
    pairAll+=("$pair")
    wall+=("$(ratio "${ours% *}" "$pair")")
    bareWall+=("$(ratio "${ours% *}" "$(add "${first% *}" "${second% *}")")")
    floorAll+=("${lowest% *}")
    floorWall+=("$(ratio "${lowest% *}" "$pair")")
    cpu+=("$(ratio "${ours#* }" "${first#* }")")
  done
  rm -rf "$work/dst" "$work/dst.backup"
  printf '%-30s | %8.2f s | %8.2f s  %-24s | %5.2f (%-7s) | %-11s | %4s | %9.2f | %s\n' \
    "$row" "$(printf '%s\n' "${oursAll[@]}" | median)" \
    "$(printf '%s\n' "${pairAll[@]}" | median)" "(cp -r twice, sync)" \
    "$(printf '%s\n' "${wall[@]}" | median)" "$target" "$(printf '%s\n' "${wall[@]}" | spread)" "-" \
    "$(printf '%s\n' "${cpu[@]}" | median)" \
    "$(printf '%.2f s, floor / pair %.2f' "$(printf '%s\n' "${floorAll[@]}" | median)" \
      "$(printf '%s\n' "${floorWall[@]}" | median)")"
  echo "  (the CPU ratio is against one cp -r: target <= 1.3; against the pair without its sync the" \
    "wall ratio is $(printf '%s\n' "${bareWall[@]}" | median); the floor reads each file once," \
    "writes each chunk to both copies, then syncs)"
}

if wanted backup; then
  backup_row "card-like tree, cold, backup" "<= 0.75" "$work/card"
fi
if wanted largebackup; then
  # Twice the dirty-page limit in the two copies: each copy as large as the limit.
  dirty_mb=$(awk -v ratio="$(cat /proc/sys/vm/dirty_ratio)" \
    '/MemAvailable/ { printf "%d", $2 / 1024 * ratio / 100 }' /proc/meminfo)
  large=${BENCH_LARGE_CARD_PERCENT:-$(( dirty_mb / 25 > 400 ? dirty_mb / 25 : 400 ))}
  saved=$percent
  percent=$large
  echo "Generating a card-like tree at $large % ..." >&2
  make_card "$work/large"
  percent=$saved
  echo "  (large card: $(du -sh "$work/large" | cut -f1); dirty-page limit about $dirty_mb MB;" \
    "load average: $(cut -d' ' -f1-3 /proc/loadavg))"
  backup_row "large card, cold, backup" "<= 0.80" "$work/large"
  rm -rf "$work/large"
fi
if wanted small; then
  scenario small "5,000 files of 16 KiB, cold" "<= 1.5" "$work/small" 1 "cp -r" cp_baseline 1
fi
if wanted smallverified; then
  scenario smallverified "5,000 files, cold, verified" "<= 1.0" "$work/small" 1 \
    "cp+sync+sha256sum x2" verified_baseline 0 --verify
fi
if wanted history; then
  scenario history "5,000 files, cold, history" "<= 1.03" "$work/small" 1 "--no-history" \
    corvanta_without_history 0
fi
if wanted manifests; then
  scenario manifests "verified card-like, manifests" "<= 1.05" "$work/card" 1 "--verify alone" \
    corvanta_verified 0 --verify --manifest
fi
if wanted verified; then
  scenario verified "verified card-like tree, cold" "<= 0.45" "$work/card" 1 \
    "cp+sync+sha256sum x2" verified_baseline 0 --verify
  stall=$(sed -E 's/.*largest event-loop gap: ([0-9]+) ms/\1/' "$work/verified.stats" |
    sort -n | tail -1)
  memory=$(sed -E 's/peak memory: ([0-9.]+ [A-Za-z]+);.*/\1/' "$work/verified.stats" |
    sort -h | tail -1)
  echo "largest event-loop gap during the verified import: $stall ms (target <= 30 ms; largest of" \
    "$runs runs; an idle process beside it: $(sort -n "$work/verified.probe" | tail -1) ms)"
  echo "peak resident memory of the verified import: $memory (target <= 48 MiB; largest of $runs runs)"
fi
if wanted engine; then
  gaps=()
  : >"$work/engine.probe"
  for run in $(seq 1 "$runs"); do
    rm -rf "$work/dst" "$work/state"
    drop_caches
    probe_start
    "$engine" "$work/card" "$work/dst" "$work/state" 5000 >"$work/last.out" 2>&1 ||
      { cat "$work/last.out" >&2; exit 1; }
    probe_stop "$work/engine.probe"
    gaps+=("$(sed -E 's/.*largest event-loop gap: ([0-9]+) ms/\1/' "$work/last.out")")
  done
  rm -rf "$work/dst" "$work/state"
  echo "largest event-loop gap of an engine with 5,000 finished jobs while it copies the card-like" \
    "tree (cold): $(printf '%s\n' "${gaps[@]}" | sort -n | tail -1) ms (target <= 30 ms; largest of" \
    "$runs runs; an idle process beside it: $(sort -n "$work/engine.probe" | tail -1) ms)"
  echo "  last run: $(cat "$work/last.out")"
fi
