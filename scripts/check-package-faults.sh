#!/usr/bin/env bash
# Checks the package check itself: check-package-faults.sh build/release/corvanta_<version>_amd64.deb
# Each case takes a copy of the package, makes one fault in it (a dependency dropped, a name in the
# desktop entry or the metainfo that the package does not hold, a file missing) and passes only if
# scripts/check-package.sh rejects the copy, saying why.
set -euo pipefail
cd "$(dirname "$0")/.."

package=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree=$work/tree
dpkg-deb -R "$package" "$tree"
app_id=$(basename "$(ls "$tree"/usr/share/applications/*.desktop)" .desktop)
entry=usr/share/applications/$app_id.desktop
metainfo=usr/share/metainfo/$app_id.metainfo.xml
# The package that holds Qt's X11 platform plugin here (qt6-qpa-plugins or libqt6gui6, by release).
xcb_owner=$(dpkg-query -S "$(qtpaths6 --query QT_INSTALL_PLUGINS)/platforms/libqxcb.so" | cut -d: -f1)

# name|what the check must say|the fault, run in a copy of the package's tree
cases=(
  "no platform plugin|Depends lacks $xcb_owner,|sed -i -E 's/(: |, )$xcb_owner( \\([^)]*\\))?(, |$)/\\1/' DEBIAN/control"
  "icon not held|icon other.app is not in|sed -i 's/^Icon=.*/Icon=other.app/' $entry"
  "program not held|program corvanta-gui is not in|sed -i 's/^Exec=corvanta/Exec=corvanta-gui/' $entry"
  "another launchable|launchable 'other.app.desktop'|sed -i 's:>[^<]*</launchable>:>other.app.desktop</launchable>:' $metainfo"
  "no tray icon|lacks /usr/share/corvanta/assets/tray_icon.ico|rm usr/share/corvanta/assets/tray_icon.ico"
  "no installer launcher|lacks /usr/libexec/corvanta/corvanta-installer-launcher|rm usr/libexec/corvanta/corvanta-installer-launcher"
  "no module|lacks /usr/lib/corvanta/modules/corvanta-exif.so|rm usr/lib/corvanta/modules/corvanta-exif.so"
)
status=0
for case in "${cases[@]}"; do
  IFS='|' read -r name message fault <<<"$case"
  rm -rf "$work/faulty" "$work/faulty.deb"
  cp -a "$tree" "$work/faulty"
  (cd "$work/faulty" && eval "$fault")
  dpkg-deb --root-owner-group -b "$work/faulty" "$work/faulty.deb" >/dev/null
  if out=$(bash scripts/check-package.sh "$work/faulty.deb" 2>&1); then
    echo "check-package-faults: $name: the faulty package passed" >&2
    status=1
  elif ! grep -qF -- "$message" <<<"$out"; then
    echo "check-package-faults: $name: rejected, but not for '$message': $(tail -n1 <<<"$out")" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "The package check rejects each of ${#cases[@]} faulty packages."
exit $status
