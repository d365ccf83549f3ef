#!/usr/bin/env bash
# Builds the libraries of the Windows build once per machine, cross-compiled with mingw-w64 from
# Debian 12's own source packages: SQLite (one DLL, used by Qt's driver and by the import history
# alike), expat, OpenSSL 3, Qt 6 (qtbase), exiv2, GoogleTest and QCoro. They go into
# $CORVANTA_WINDOWS_CACHE/<key> (default /var/cache/corvanta-windows), the key a hash of this
# script, the toolchain file and the versions of the sources and the compiler: while the key holds,
# a second run does nothing and prints the folder. Installs the Debian packages it needs (and
# Debian's source lists, for `apt-get source`). CORVANTA_JOBS sets the build's parallel jobs.
# Prints the folder on standard output, the build's messages go to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD
self=$project/scripts/windows-deps.sh
toolchain=$project/cmake/windows-toolchain.cmake
cache=${CORVANTA_WINDOWS_CACHE:-/var/cache/corvanta-windows}
jobs=${CORVANTA_JOBS:-$(nproc)}

sources=(qt6-base qcoro openssl exiv2 googletest sqlite3 expat)
packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 nsis osslsigncode
  dpkg-dev tcl cmake ninja-build perl qt6-base-dev qt6-base-dev-tools nlohmann-json3-dev)

source_version() {
  apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -V | tail -n 1
}
# The cache's key: this script, the toolchain file, the sources' and the compilers' versions.
declare -A version
cache_key() {
  {
    cat "$self" "$toolchain"
    for s in "${sources[@]}"; do echo "$s ${version[$s]}"; done
    dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix libz-mingw-w64-dev \
      nlohmann-json3-dev qt6-base-dev
  } | sha256sum | cut -c1-16
}

# --check: prints the folder, and exits 0 when it is built, else 1; installs nothing.
if [ "${1:-}" = --check ]; then
  for p in "${packages[@]}"; do
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" = installed ] || exit 1
  done
  for s in "${sources[@]}"; do version[$s]=$(source_version "$s"); done
  prefix=$cache/$(cache_key)
  echo "$prefix"
  [ -f "$prefix/.complete" ]
  exit
fi

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
missing=()
for p in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" = installed ] || missing+=("$p")
done
# `apt-get source` needs Debian's source lists beside the binary ones.
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "windows-deps: adding Debian's source lists (deb-src)" >&2
  sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
    "${sudo[@]}" tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
  updated=0
fi
if [ ${#missing[@]} -gt 0 ] || [ -n "${updated+x}" ]; then
  echo "windows-deps: installing ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq
  [ ${#missing[@]} -eq 0 ] ||
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

for s in "${sources[@]}"; do version[$s]=$(source_version "$s"); done
key=$(cache_key)
prefix=$cache/$key
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work=$cache/$key.work
mkdir -p "$prefix" "$work"
log=$work/build.log
echo "windows-deps: building into $prefix (log: $log)" >&2
started=$SECONDS

step() {
  echo "windows-deps: $1 ($((SECONDS - started)) s)" >&2
}
# Runs a command with its output in the log; on failure shows the log's end.
run() {
  if ! "$@" >>"$log" 2>&1; then
    echo "windows-deps: failed: $*" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}
# Fetches and unpacks a source package, with Debian's patches, into $work; prints its folder.
unpack() {
  local name=$1 dir
  mkdir -p "$work/src/$name"
  (cd "$work/src/$name" && run apt-get source -qq "$name=${version[$name]}")
  dir=$(find "$work/src/$name" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  echo "$dir"
}
# Configures a CMake project for Windows; cmake_install builds and installs it.
cmake_configure() {
  local src=$1 build=$2
  shift 2
  run cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCORVANTA_WINDOWS_DEPS="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release "$@"
}
cmake_install() {
  run cmake --build "$1" -j "$jobs"
  run cmake --install "$1"
}
cmake_build() {
  cmake_configure "$@"
  cmake_install "$2"
}
done_stamp() { [ -f "$work/$1.done" ]; }
mark_done() { touch "$work/$1.done"; }

export CORVANTA_WINDOWS_DEPS=$prefix
cc=x86_64-w64-mingw32-gcc-posix

# The runtime of mingw-w64 that every program needs (the stack protector's too), and zlib (for
# exiv2's PNG support).
mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include"
gcc_dir=$(dirname "$($cc -print-libgcc-file-name)")
cp "$gcc_dir"/libstdc++-6.dll "$gcc_dir"/libgcc_s_seh-1.dll "$gcc_dir"/libssp-0.dll "$prefix/bin/"
cp /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll /usr/x86_64-w64-mingw32/lib/zlib1.dll "$prefix/bin/"

# nlohmann-json is headers only: Debian's own, where the cross build's search finds it.
mkdir -p "$prefix/share/cmake"
cp -r /usr/include/nlohmann "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"

if ! done_stamp sqlite; then
  step sqlite3
  src=$(unpack sqlite3)
  # The amalgamation is generated on this machine (with tclsh), then compiled as one DLL.
  mkdir -p "$work/sqlite-host"
  (cd "$work/sqlite-host" && run "$src/configure" --disable-tcl && run make sqlite3.c)
  (cd "$work/sqlite-host" && run $cc -O2 -shared -o sqlite3.dll sqlite3.c \
    -DSQLITE_API='__declspec(dllexport)' -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA=1 \
    -DSQLITE_ENABLE_FTS5=1 -DSQLITE_ENABLE_RTREE=1 -DSQLITE_ENABLE_DBSTAT_VTAB=1 \
    -DSQLITE_SECURE_DELETE=1 -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_UNLOCK_NOTIFY=1 \
    -Wl,--out-implib,libsqlite3.dll.a)
  cp "$work/sqlite-host/sqlite3.dll" "$prefix/bin/"
  cp "$work/sqlite-host/libsqlite3.dll.a" "$prefix/lib/"
  cp "$work/sqlite-host/sqlite3.h" "$src/src/sqlite3ext.h" "$prefix/include/"
  mark_done sqlite
fi

if ! done_stamp expat; then
  step expat
  src=$(unpack expat)
  [ -d "$src/expat" ] && src=$src/expat
  cmake_configure "$src" "$work/build-expat" -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_SHARED_LIBS=OFF -DEXPAT_DTD=ON
  # Debian's security patches test `#if XML_DTD == 1`; the generated header defines it empty.
  sed -i 's/^#define XML_DTD$/#define XML_DTD 1/' "$work/build-expat/expat_config.h"
  cmake_install "$work/build-expat"
  mark_done expat
fi

if ! done_stamp openssl; then
  step "OpenSSL"
  src=$(unpack openssl)
  (cd "$src" && run env CC=$cc AR=x86_64-w64-mingw32-gcc-ar-posix \
    RANLIB=x86_64-w64-mingw32-gcc-ranlib-posix RC=x86_64-w64-mingw32-windres \
    ./Configure mingw64 shared no-tests --prefix="$prefix" --libdir=lib &&
    run make -j "$jobs" build_sw && run make install_sw)
  mark_done openssl
fi

if ! done_stamp qt; then
  step "Qt (qtbase; the longest step)"
  src=$(unpack qt6-base)
  # Debian's sources hold no Wintab header: the Windows platform plugin is built without tablet
  # events. TLS through Schannel, SQLite the DLL above; no OpenGL, D-Bus or ODBC.
  cmake_build "$src" "$work/build-qt" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_SHARED_LIBS=ON \
    -DFEATURE_tabletevent=OFF -DINPUT_opengl=no -DFEATURE_dbus=OFF \
    -DFEATURE_openssl=OFF -DFEATURE_schannel=ON \
    -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON -DFEATURE_sql_odbc=OFF \
    -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_doubleconversion=OFF
  mark_done qt
fi

if ! done_stamp qcoro; then
  step QCoro
  src=$(unpack qcoro)
  # Static: a class nested in QCoro's classes is not exported from its DLL.
  cmake_build "$src" "$work/build-qcoro" -DUSE_QT_VERSION=6 -DBUILD_SHARED_LIBS=OFF \
    -DQCORO_BUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DQCORO_WITH_QTDBUS=OFF \
    -DQCORO_WITH_QTQUICK=OFF -DQCORO_WITH_QML=OFF -DQCORO_WITH_QTWEBSOCKETS=OFF
  mark_done qcoro
fi

if ! done_stamp googletest; then
  step GoogleTest
  src=$(unpack googletest)
  cmake_build "$src" "$work/build-googletest" -DBUILD_SHARED_LIBS=OFF -DINSTALL_GTEST=ON
  mark_done googletest
fi

if ! done_stamp exiv2; then
  step exiv2
  src=$(unpack exiv2)
  # Wide paths: a file name outside the ANSI code page opens through std::wstring.
  cmake_build "$src" "$work/build-exiv2" -DBUILD_SHARED_LIBS=ON -DEXIV2_ENABLE_WIN_UNICODE=ON \
    -DEXIV2_ENABLE_BMFF=ON -DEXIV2_ENABLE_VIDEO=ON -DEXIV2_ENABLE_XMP=ON -DEXIV2_ENABLE_PNG=ON \
    -DEXIV2_ENABLE_NLS=OFF -DEXIV2_BUILD_SAMPLES=OFF -DEXIV2_BUILD_EXIV2_COMMAND=OFF \
    -DEXIV2_BUILD_UNIT_TESTS=OFF -DEXIV2_ENABLE_WEBREADY=OFF \
    -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include \
    -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.dll.a
  mark_done exiv2
fi

# pkg-config files name their folder relative to themselves, so that the cache can be moved.
sed -i "s|^prefix=$prefix\$|prefix=\${pcfiledir}/../..|" "$prefix"/lib/pkgconfig/*.pc
rm -rf "$work"
touch "$prefix/.complete"
step "done"
echo "$prefix"
