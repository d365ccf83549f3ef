#!/usr/bin/env bash
# Makes the Windows installer from a Windows build and signs it; with --check, then installs it
# silently under Wine, runs the installed corvanta-cli (--version and an import), and uninstalls it.
# Usage: windows-installer.sh [--check] BUILD_DIR DEPS
# The DLLs and Qt plugins that go in are found from the programs' imports (there is no windeployqt
# for a cross build). Signed with CORVANTA_SIGNING_CERT and CORVANTA_SIGNING_KEY (PEM files) when
# set (the release key, which never enters the repository), else with a test certificate made
# here. Prints the installer's path.
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
build=${1:?usage: windows-installer.sh [--check] BUILD_DIR DEPS}
deps=${2:?usage: windows-installer.sh [--check] BUILD_DIR DEPS}
build=$(cd "$build" && pwd)
version=$(sed -n 's/^#define CORVANTA_VERSION "\(.*\)"$/\1/p' "$build/generated/corvanta_version.h")
[ -n "$version" ] || { echo "windows-installer: no version in $build/generated" >&2; exit 1; }

stage=$build/installer/stage
rm -rf "$build/installer"
mkdir -p "$stage/modules" "$stage/assets"
cp "$build/corvanta.exe" "$build/corvanta-cli.exe" "$stage/"
cp "$build"/modules/corvanta-*.dll "$stage/modules/"
cp "$build/assets/tray_icon.ico" "$stage/assets/"
# The Qt plugins loaded at run time: the Windows platform (and the offscreen one, for a window
# drawn without a desktop), its style, the .ico reader, the SQLite driver and TLS through Schannel.
for plugin in platforms/qwindows platforms/qoffscreen styles/qwindowsvistastyle \
  imageformats/qico sqldrivers/qsqlite tls/qschannelbackend; do
  mkdir -p "$stage/$(dirname "$plugin")"
  cp "$deps/plugins/$plugin.dll" "$stage/$plugin.dll"
done

# Every DLL that a file imports and the libraries' folder holds, and theirs in turn, beside the
# programs (where Windows looks first); the system's own are not copied.
declare -A copied
copy_imports() {
  local file=$1 name found
  while read -r name; do
    [ -z "${copied[${name,,}]+x}" ] || continue
    copied[${name,,}]=1
    found=$(find "$deps/bin" -maxdepth 1 -iname "$name" | head -n 1)
    [ -n "$found" ] || continue
    cp "$found" "$stage/"
    copy_imports "$found"
  done < <(x86_64-w64-mingw32-objdump -p "$file" | awk '/DLL Name:/ { print $3 }')
}
while read -r file; do
  copy_imports "$file"
done < <(find "$stage" -name '*.exe' -o -name '*.dll')

# Signing: the release key when given, else a test certificate of this build's own.
cert=${CORVANTA_SIGNING_CERT:-}
key=${CORVANTA_SIGNING_KEY:-}
if [ -z "$cert" ] || [ -z "$key" ]; then
  cert=$build/installer/test-cert.pem
  key=$build/installer/test-key.pem
  openssl req -x509 -newkey rsa:3072 -nodes -days 30 -keyout "$key" -out "$cert" \
    -subj "/CN=Corvanta test signing/O=Corvanta" -addext "extendedKeyUsage=codeSigning" \
    -addext "keyUsage=digitalSignature" 2>/dev/null
fi
sign() {
  osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n "Corvanta" \
    -i https://corvanta.app -in "$1" -out "$1.signed" >/dev/null
  mv "$1.signed" "$1"
}
sign "$stage/corvanta.exe"
sign "$stage/corvanta-cli.exe"

# The install's list of files and the uninstall's, for the NSIS script.
files=$build/installer/files.nsh
{
  echo '!ifdef INSTALL_FILES'
  (cd "$stage" && find . -type d | sort) | while read -r dir; do
    dir=${dir#.}
    echo "  SetOutPath \"\$INSTDIR${dir//\//\\}\""
    (cd "$stage/$dir" && find . -maxdepth 1 -type f | sort) | while read -r f; do
      echo "  File \"$stage$dir/${f#./}\""
    done
  done
  echo '  SetOutPath "$INSTDIR"'
  echo '!endif'
  echo '!ifdef UNINSTALL_FILES'
  (cd "$stage" && find . -type f | sort) | while read -r f; do
    f=${f#./}
    echo "  Delete \"\$INSTDIR\\${f//\//\\}\""
  done
  (cd "$stage" && find . -mindepth 1 -type d | sort -r) | while read -r dir; do
    dir=${dir#./}
    echo "  RMDir \"\$INSTDIR\\${dir//\//\\}\""
  done
  echo '!endif'
} >"$files"

setup=$build/installer/corvanta-$version-setup.exe
size_kb=$(du -sk "$stage" | cut -f1)
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DFILES="$files" -DOUTFILE="$setup" \
  -DSIZE_KB="$size_kb" packaging/windows/corvanta.nsi >&2
sign "$setup"
# The signature is there and matches the file (under Wine nothing more can be checked: Wine
# does not check a chain up to a trusted root).
osslsigncode verify -in "$setup" -CAfile "$cert" >/dev/null ||
  { echo "windows-installer: the installer's signature does not verify" >&2; exit 1; }
echo "$setup"
[ "$check" = 1 ] || exit 0

# --check: install, run, import and uninstall in a Wine prefix of its own.
fail() {
  echo "windows-installer check: $*" >&2
  exit 1
}
export WINEPREFIX=$build/installer/wine
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=${WINE:-$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)}
wineserver=$(command -v wineserver || echo "$(dirname "$wine")/wineserver")
trap '"$wineserver" -k 2>/dev/null || true' EXIT
# A path of this machine as Wine sees it (its drive Z: is the root folder).
winpath() {
  local path=$1
  echo "Z:${path//\//\\}"
}
"$wine" wineboot --init >/dev/null 2>&1
drive=$WINEPREFIX/drive_c
"$wine" "$(winpath "$setup")" /S || fail "the silent install failed"
"$wineserver" -w
installed=$drive/Program\ Files/Corvanta
[ -f "$installed/corvanta-cli.exe" ] || fail "nothing installed in Program Files\\Corvanta"
[ -f "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Corvanta.lnk" ] ||
  fail "no Start menu entry for all users"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvanta'
"$wine" reg query "$key" /v UninstallString >/dev/null 2>&1 ||
  fail "no Add/Remove Programs entry"
cli='C:\Program Files\Corvanta\corvanta-cli.exe'
printed=$("$wine" "$cli" --version | tr -d '\r')
[[ "$printed" == *"$version"* ]] || fail "the installed corvanta-cli --version printed: $printed"
tree=$build/installer/import
mkdir -p "$tree/card/DCIM/100TEST" "$tree/out"
printf 'photo one' >"$tree/card/DCIM/100TEST/IMG_0001.JPG"
printf 'clip two' >"$tree/card/DCIM/100TEST/MVI_0002.MP4"
"$wine" "$cli" import "$(winpath "$tree/card")" "$(winpath "$tree/out")" --no-history --quiet \
  >"$tree/import.log" 2>&1 || fail "the installed corvanta-cli could not import: $(cat "$tree/import.log")"
"$wineserver" -w
cmp -s "$tree/card/DCIM/100TEST/IMG_0001.JPG" "$(find "$tree/out" -name IMG_0001.JPG | head -n 1)" ||
  fail "the import did not copy the photo"
"$wine" 'C:\Program Files\Corvanta\Uninstall.exe' /S || fail "the silent uninstall failed"
"$wineserver" -w
[ ! -e "$installed" ] || fail "the uninstall left Program Files\\Corvanta: $(ls "$installed")"
[ ! -e "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Corvanta.lnk" ] ||
  fail "the uninstall left the Start menu entry"
! "$wine" reg query "$key" >/dev/null 2>&1 || fail "the uninstall left its Add/Remove Programs entry"
echo "windows-installer: installed, ran and uninstalled under Wine" >&2
