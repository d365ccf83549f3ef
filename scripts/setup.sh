#!/usr/bin/env bash
# Installs the Debian packages Corvanta needs. `setup.sh run`: what building and running need;
# `setup.sh` alone: also what the tests, the benchmarks and the screenshots need.
# Idempotent: when everything is present it installs nothing and prints nothing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  # libraries
  qt6-base-dev qt6-qpa-plugins qcoro-qt6-dev nlohmann-json3-dev libssl-dev
  # the import history's database, through SQLite's own interface
  libsqlite3-dev
  # capture dates: EXIF through exiv2
  libexiv2-dev
  # a clip's frame for its thumbnail: FFmpeg's libraries
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  # the manifests' XXH64
  libxxhash-dev
)
[ "${1:-}" = run ] || packages+=(
  # tests, and the sources' format check; the manifests' tests check them with xmllint,
  # sha256sum and pdftotext
  libgtest-dev libgmock-dev clang-format libxml2-utils poppler-utils
  # Windows syntax check
  g++-mingw-w64-x86-64-posix
  # the card watcher's and the time granularity's tests on real FAT and exFAT volumes
  dosfstools exfatprogs exfat-fuse
  # the installer launch's test through the real pkexec, with the system bus and polkit's daemon;
  # the eject's tests run a bus of their own with a fake UDisks2 on it
  pkexec polkitd dbus dbus-daemon
  # screenshots and the start-up benchmark: a virtual display, and X events read from Python
  xvfb xauth python3-xlib
  # the history stress: SQLite's shell reads the records
  sqlite3
  # the tray's Quit under valgrind: a real XEmbed tray, pointer and keys, window lookup
  trayer xdotool x11-utils valgrind
  # the Debian package (scripts/package.sh) and its checks: dependencies from the binaries, man
  # pages from the help texts, Debian's and freedesktop.org's validators
  dpkg-dev help2man lintian desktop-file-utils appstream man-db
)

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" != "installed" ]; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
