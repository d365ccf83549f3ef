#!/usr/bin/env bash
# Checks a built Debian package: check-package.sh build/release/corvanta_<version>_amd64.deb
# (scripts/package.sh --check makes and checks it; the test command runs both).
#  - Depends names the package of every Qt plugin loaded at run time rather than linked;
#  - the desktop entry's Icon= and Exec=, and the metainfo's <launchable>, name what the package
#    holds; the package holds every file the programs look for beside them (the tray icon, the
#    installer launcher, the modules);
#  - lintian finds no error (the warnings left are listed, with why, in the README);
#  - desktop-file-validate, appstreamcli and man accept the desktop entry, the metainfo and the
#    man pages;
#  - installed into a scratch root with dpkg, the programs run from there: both --version, an
#    import of a small tree, the desktop app on the offscreen platform showing its window with the
#    icon from the installed theme;
#  - dpkg -r removes every file the package installed, and nothing of the user's data folder.
set -euo pipefail

package=$(realpath "$1")
version=$(dpkg-deb -f "$package" Version)
work=$(mktemp -d)
app_pid=
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "check-package: $*" >&2
  exit 1
}

contents=$work/contents
dpkg-deb -x "$package" "$contents"
depends=$(dpkg-deb -f "$package" Depends)

# The Qt plugins loaded at run time, not linked (dpkg-shlibdeps cannot see them): the window
# system's platform plugin. Each one's package, as this system names it, is a dependency.
plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS)
for plugin in platforms/libqxcb.so; do
  owner=$(dpkg-query -S "$plugins/$plugin" | cut -d: -f1) ||
    fail "no installed package holds the Qt plugin $plugin"
  grep -qE "(^|, *)$owner( |,|$)" <<<"$depends" ||
    fail "Depends lacks $owner, which holds the Qt plugin $plugin (Depends: $depends)"
done

# What the desktop entry and the metainfo name is in the package.
entries=("$contents"/usr/share/applications/*.desktop)
[ ${#entries[@]} -eq 1 ] && [ -f "${entries[0]}" ] ||
  fail "the package holds not exactly one desktop entry: ${entries[*]##*/}"
entry=${entries[0]}
app_id=$(basename "$entry" .desktop)
icon=$(sed -n 's/^Icon=//p' "$entry")
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -n "$icon" ] || fail "the desktop entry names no icon"
if [[ $icon == /* ]]; then
  [ -f "$contents$icon" ] || fail "the desktop entry's icon $icon is not in the package"
else
  found=$(find "$contents/usr/share/icons/hicolor" -path "*/apps/$icon.png" -o \
    -path "*/apps/$icon.svg" 2>/dev/null | head -n1)
  [ -n "$found" ] || fail "the desktop entry's icon $icon is not in the package's hicolor theme"
fi
[ -n "$exec_program" ] || fail "the desktop entry names no program"
if [[ $exec_program == /* ]]; then
  [ -x "$contents$exec_program" ] || fail "the desktop entry's program $exec_program is not in the package"
else
  [ -x "$contents/usr/bin/$exec_program" ] ||
    fail "the desktop entry's program $exec_program is not in the package's /usr/bin"
fi
metainfo=$contents/usr/share/metainfo/$app_id.metainfo.xml
[ -f "$metainfo" ] || fail "the package lacks the metainfo $app_id.metainfo.xml"
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
[ "$launchable" = "$app_id.desktop" ] ||
  fail "the metainfo's launchable '$launchable' is not the package's desktop entry $app_id.desktop"
# The files the installed programs look for beside them (install_layout.cpp's folders).
for asset in /usr/share/corvanta/assets/tray_icon.ico \
  /usr/libexec/corvanta/corvanta-installer-launcher \
  /usr/lib/corvanta/modules/corvanta-exif.so /usr/lib/corvanta/modules/corvanta-crypto.so \
  /usr/lib/corvanta/modules/corvanta-video.so; do
  [ -f "$contents$asset" ] || fail "the package lacks $asset"
done

# lintian: errors fail the check; warnings are shown (the README says why each is left).
lintian_out=$(lintian --fail-on none --tag-display-limit 0 "$package" 2>&1 |
  grep -v 'running with root privileges is not recommended') || true
[ -z "$lintian_out" ] || echo "$lintian_out" >&2
if grep -q '^E: ' <<<"$lintian_out"; then
  fail "lintian found errors"
fi

desktop-file-validate "$contents/usr/share/applications/$app_id.desktop" ||
  fail "desktop-file-validate rejects the desktop entry"
appstreamcli validate --no-net "$contents/usr/share/metainfo/$app_id.metainfo.xml" \
  >"$work/appstream.log" 2>&1 || fail "appstreamcli rejects the metainfo: $(cat "$work/appstream.log")"
for page in "$contents"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns about $(basename "$page"): $warnings"
done

# A scratch root with an empty package database: the package installs and runs there, with the
# system's libraries (its dependencies are checked by lintian and dpkg-shlibdeps, not here).
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --log=/dev/null --force-depends --force-not-root -i "$package" \
  >"$work/dpkg.log" 2>&1 || fail "dpkg -i failed: $(cat "$work/dpkg.log")"
listed=$(dpkg --root="$root" -L corvanta)

# The user's side: a home of its own, with a data folder that must outlive the package.
home=$work/home
data=$home/.config/Corvanta
mkdir -p "$data" "$home/card/DCIM/100CAMRA/sub" "$home/Pictures"
printf '{"selectedPresetId":null,"presets":[]}' >"$data/presets.json"
printf 'jpeg 1' >"$home/card/DCIM/100CAMRA/IMG_0001.JPG"
printf 'raw 22' >"$home/card/DCIM/100CAMRA/IMG_0001.CR3"
printf 'video 333' >"$home/card/DCIM/100CAMRA/sub/MVI_0002.MP4"
# Runs a program with that home and the scratch root's programs and data first.
run=(env -i HOME="$home" PATH="$root/usr/bin:/usr/bin:/bin" LANG=C.UTF-8
  XDG_DATA_DIRS="$root/usr/share:/usr/share")

[ "$("${run[@]}" corvanta-cli --version)" = "corvanta-cli $version" ] || fail "corvanta-cli --version"
[ "$("${run[@]}" corvanta --version)" = "corvanta $version" ] || fail "corvanta --version"
[ "$("${run[@]}" sh -c 'command -v corvanta-cli')" = "$root/usr/bin/corvanta-cli" ] ||
  fail "the installed corvanta-cli is not the one run"
"${run[@]}" corvanta-cli import "$home/card/DCIM" "$home/Pictures/Imports" --sort mirror --verify \
  >"$work/import.out" 2>/dev/null || fail "the import failed: $(cat "$work/import.out")"
diff -r "$home/card/DCIM" "$home/Pictures/Imports" >&2 || fail "the import differs from its source"

# The desktop app, offscreen: its window comes up with the icon found in the installed theme.
# env replaces itself with the app: $! is the app's process.
"${run[@]}" QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='corvanta.window.info=true' \
  CORVANTA_UPDATE_URL=http://127.0.0.1:9/version.json corvanta >"$work/app.log" 2>&1 &
app_pid=$!
for _ in $(seq 300); do
  grep -q 'The main window is shown' "$work/app.log" && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q 'The main window is shown, with the icon of the icon theme' "$work/app.log" ||
  fail "the app did not show its window with the theme's icon: $(cat "$work/app.log")"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
snapshot() { (cd "$data" && find . -type f -exec sha256sum {} + | sort); }
snapshot >"$work/data.before"

# Removal: every file the package brought is gone, and the user's data is not touched.
dpkg --root="$root" --log=/dev/null --force-not-root -r corvanta >"$work/dpkg.log" 2>&1 ||
  fail "dpkg -r failed: $(cat "$work/dpkg.log")"
while IFS= read -r path; do
  if [ -f "$root$path" ] || [ -L "$root$path" ]; then
    fail "dpkg -r left $path"
  fi
done <<<"$listed"
# With no other package in the scratch root, the folders go too: only dpkg's database is left.
left=$(find "$root" -mindepth 1 -not -path "$root/var" -not -path "$root/var/lib" \
  -not -path "$root/var/lib/dpkg" -not -path "$root/var/lib/dpkg/*")
[ -z "$left" ] || fail "left after dpkg -r: $left"
snapshot | diff "$work/data.before" - >&2 || fail "the user's data folder changed"
[ -n "$(ls -A "$home/Pictures/Imports")" ] || fail "the imported files are gone"

echo "The package $(basename "$package") passed its checks."
