#!/usr/bin/env bash
# Quits the desktop app through its tray menu, under valgrind, on a virtual display with a real
# XEmbed tray: right-click on the icon, Up to "Quit", Enter. Passes when the process ends with
# status 0 and valgrind finds no invalid read or write. Nothing changed since the start is left to
# save at the quit; the engine still writes its jobs as it closes, and that wait alone already ends
# the menu's signal before the tray goes: the quit's own deferral is checked in process, by
# ShutdownTest.QuitFromTheRealTrayMenuRemovesTheTrayOnlyAfterTheMenuReturned.
# Usage: tray-quit-check.sh [--quick] BUILD_DIR (a Release build). Takes a few minutes.
#   --quick: without valgrind, for a sanitizer build (build/asan): about half a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
if [ "${1:-}" = --quick ]; then
  quick=1
  shift
fi
build=$(realpath "${1:?usage: tray-quit-check.sh [--quick] BUILD_DIR}")
bash scripts/setup.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -u
build=$1 work=$2 quick=$3
data=$work/data
mkdir -p "$data/Corvanta" && chmod 700 "$data"
echo '{"hasSeenOnboarding":true}' >"$data/Corvanta/app_settings.json"
export APPDATA=$data XDG_CONFIG_HOME=$data/config XDG_RUNTIME_DIR=$data QT_QPA_PLATFORM=xcb
# A closed port on the loopback: the update check goes nowhere.
export CORVANTA_UPDATE_URL=http://127.0.0.1:9/latest.json
trayer --edge top --align right --widthtype request --height 32 --transparent false &
sleep 2
if [ "$quick" = 1 ]; then
  settle=2
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 "$build/corvanta" 2>"$work/valgrind.log" &
else
  settle=10  # the window and the tray settle under valgrind
  valgrind --num-callers=30 --log-file="$work/valgrind.log" "$build/corvanta" &
fi
app=$!
icon() { xwininfo -root -tree | grep -A5 '"panel"' | grep '"Corvanta"' | awk '{print $NF}'; }
for _ in $(seq 1 300); do
  [ -n "$(icon)" ] && break
  sleep 1
done
sleep $settle
position=$(icon)
[ -n "$position" ] || { echo "no tray icon" >&2; kill $app; exit 1; }
x=$(cut -d+ -f2 <<<"$position")
y=$(cut -d+ -f3 <<<"$position")
xdotool mousemove $((x + 8)) $((y + 8)) click 3
sleep $settle
xdotool key Up
sleep 2
xdotool key Return
status=0
wait $app || status=$?
echo "exit status $status"
exit $status
SESSION

status=0
xvfb-run --auto-servernum --server-args="-screen 0 1600x1000x24" \
  bash "$work/session.sh" "$build" "$work" "$quick" || status=$?
if grep -q "Invalid \(read\|write\|free\)\|ERROR: AddressSanitizer" "$work/valgrind.log"; then
  grep -A30 "Invalid \(read\|write\|free\)\|ERROR: AddressSanitizer" "$work/valgrind.log" >&2
  echo "tray quit: invalid memory access" >&2
  exit 1
fi
[ $status -eq 0 ] || { echo "tray quit: exit status $status" >&2; exit 1; }
echo "tray quit: status 0, no invalid memory access"
