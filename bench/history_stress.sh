#!/usr/bin/env bash
# History stress: the desktop app and several corvanta-cli imports record into one import history
# at once, round after round. Afterwards every file of every import must be in the history, the
# database must pass SQLite's integrity check, and nothing may have been moved aside as unreadable.
# Not part of the tests: it runs for minutes.
#
# Usage: history_stress.sh BUILD_DIR   (a build with corvanta-cli and corvanta;
#                                       scripts/build-release.sh makes one)
#
# STRESS_PROCESSES (default 8) imports run at once in each of STRESS_ROUNDS (default 10) rounds:
# one by the desktop app `corvanta` on Qt's offscreen platform (STRESS_APP=0 leaves it out), the
# others by corvanta-cli. The app is started with a queued job in its state file and stays up
# until its history has been idle long enough to be folded back (about 12 s), while each command
# line slot imports again and again, into a new destination each time, until the app is done.
# Every import takes the same card of STRESS_FILES (default 1000) small files, in a temporary
# folder under STRESS_DIR (default /var/tmp); all share one data folder (XDG_CONFIG_HOME). Needs
# sqlite3 (SQLite's shell) to read the history. Prints the imports, the records expected and
# found, the integrity check and the files moved aside; exits 1 when any of them is wrong.
set -euo pipefail

build=$(cd "${1:?usage: history_stress.sh BUILD_DIR}" && pwd)
cli=$build/corvanta-cli
app=$build/corvanta
[ -x "$cli" ] || { echo "missing $cli" >&2; exit 2; }
command -v sqlite3 >/dev/null || { echo "needs sqlite3 (SQLite's shell)" >&2; exit 2; }
processes=${STRESS_PROCESSES:-8}
rounds=${STRESS_ROUNDS:-10}
files=${STRESS_FILES:-1000}
use_app=${STRESS_APP:-1}
if [ "$use_app" != 0 ] && [ ! -x "$app" ]; then
  echo "missing $app (STRESS_APP=0 runs the command line alone)" >&2
  exit 2
fi
work=$(mktemp -d "${STRESS_DIR:-/var/tmp}/corvanta-history-stress.XXXXXX")
app_pid=
cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# One data folder for every process; the app's update check goes to a closed port here.
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
export CORVANTA_UPDATE_URL=http://127.0.0.1:9/version.json
unset APPDATA LOCALAPPDATA
mkdir -p "$XDG_CONFIG_HOME/Corvanta" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
data=$XDG_CONFIG_HOME/Corvanta
history=$data/import_history.sqlite3

card=$work/card
mkdir -p "$card/DCIM/100CANON"
for i in $(seq 1 "$files"); do
  head -c $((RANDOM % 4000 + 1)) /dev/urandom >"$card/DCIM/100CANON/IMG_$((10000 + i)).JPG"
done

# Counts read without ever writing: a read-only connection never folds the journal back.
query() { sqlite3 -readonly "$history" "$1"; }
counted() {  # destination: the files its job's row counts
  query "SELECT COALESCE(SUM(files), 0) FROM jobs WHERE destination = '$1'" 2>/dev/null || echo 0
}

: >"$work/destinations"
mkdir -p "$work/out"
failed_exits=0
# A command line slot: imports until told to stop, each into a destination of its own.
slot() {  # round slot
  local n=0 out
  while [ ! -e "$work/stop" ]; do
    n=$((n + 1))
    out=$work/out/r$1-s$2-$n
    echo "$out" >>"$work/destinations"
    "$cli" import "$card" "$out" --quiet >/dev/null 2>>"$work/errors" || echo "$out" >>"$work/failed"
    rm -rf "$out"  # the records are what is checked; thousands of copies would fill the disk
    # Without the app there is no time to wait for: each slot imports twice per round.
    [ "$use_app" != 0 ] || [ "$n" -lt 2 ] || break
    sleep "0.0$((RANDOM % 100))"
  done
}

start=$(date +%s)
for round in $(seq 1 "$rounds"); do
  rm -f "$work/stop"
  cli_slots=$processes
  if [ "$use_app" != 0 ]; then
    cli_slots=$((processes - 1))
    app_out=$work/out/r$round-app
    echo "$app_out" >>"$work/destinations"
    printf '{"version":3,"jobs":[{"id":"stress-%s","source":"%s","destination":"%s","status":"queued"}]}' \
      "$round" "$card" "$app_out" >"$data/transfer_state.json"
    QT_QPA_PLATFORM=offscreen "$app" >"$work/app-$round.log" 2>&1 &
    app_pid=$!
  fi
  pids=()
  for s in $(seq 1 "$cli_slots"); do
    sleep "0.0$((RANDOM % 100))"  # the starts land while others open, write and fold
    slot "$round" "$s" &
    pids+=($!)
  done
  if [ "$use_app" != 0 ]; then
    # The app's job ends, its last batch is written, and after 10 idle seconds it folds the
    # journal back, while the command line goes on importing.
    for _ in $(seq 600); do
      grep -q '"status":"completed"' "$data/transfer_state.json" 2>/dev/null && break
      grep -q '"status":"failed"' "$data/transfer_state.json" 2>/dev/null && break
      sleep 0.1
    done
    for _ in $(seq 100); do
      [ "$(counted "$app_out")" -lt "$files" ] || break
      sleep 0.1
    done
    sleep 12
  fi
  touch "$work/stop"
  wait "${pids[@]}"
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
    rm -rf "$app_out"
  fi
  echo "round $round: $(wc -l <"$work/destinations") imports so far" >&2
done
seconds=$(($(date +%s) - start))

imports=$(wc -l <"$work/destinations")
expected=$((imports * files))
[ ! -e "$work/failed" ] || failed_exits=$(wc -l <"$work/failed")
# The records of each destination's job, against the list of destinations imported into.
query "SELECT j.destination, COUNT(*) FROM imports i JOIN jobs j ON j.id = i.job GROUP BY j.id" \
  >"$work/recorded" 2>/dev/null || true
read -r found incomplete < <(awk -F'|' -v files="$files" '
  NR == FNR { n[$1] += $2; next }
  { found += n[$1]; if (n[$1] != files) incomplete++ }
  END { print found + 0, incomplete + 0 }' "$work/recorded" "$work/destinations")
integrity=$(query "PRAGMA integrity_check" 2>&1 | tr '\n' ' ')
job_rows=$(query "SELECT COUNT(*) FROM jobs" 2>/dev/null || echo 0)
aside=$(find "$data" -name '*.unreadable-*' ! -name '*-wal' ! -name '*-shm' | wc -l)

app_note=
[ "$use_app" = 0 ] || app_note=" (one of them the desktop app)"
echo "processes at once: $processes$app_note; rounds: $rounds; $seconds s"
echo "imports: $imports, $failed_exits of them failed; job rows: $job_rows"
echo "records expected: $expected; found: $found; imports not recorded whole: $incomplete"
echo "integrity check: $integrity"
echo "databases moved aside: $aside"
if [ -s "$work/errors" ]; then
  echo "what the command line said on standard error (the most frequent first):"
  sort "$work/errors" | uniq -c | sort -rn | head -5
fi
[ "$failed_exits" -eq 0 ] && [ "$found" -eq "$expected" ] && [ "$incomplete" -eq 0 ] &&
  [ "$job_rows" -eq "$imports" ] && [ "$integrity" = "ok " ] && [ "$aside" -eq 0 ]
