#!/usr/bin/env bash
# Compiles every library source as Windows code (syntax only) with mingw-w64 against the
# installed Qt, QCoro, nlohmann-json, OpenSSL, exiv2 and SQLite headers: the Windows build cannot
# be linked or run here, but it never stops compiling.
# Usage: check-windows.sh BUILD_DIR (for the generated headers).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: check-windows.sh BUILD_DIR}

compiler=x86_64-w64-mingw32-g++-posix
qt=/usr/include/x86_64-linux-gnu/qt6

# Only the library headers may be seen: the folder /usr/include itself would bring glibc's.
includes=$(mktemp -d)
trap 'rm -rf "$includes"' EXIT
ln -s /usr/include/nlohmann "$includes/nlohmann"
ln -s /usr/include/exiv2 "$includes/exiv2"
ln -s /usr/include/sqlite3.h "$includes/sqlite3.h"
mkdir "$includes/openssl"
ln -s /usr/include/openssl/* "$includes/openssl/"
ln -sf /usr/include/x86_64-linux-gnu/openssl/* "$includes/openssl/"

flags=(-fsyntax-only -std=c++20 -fcoroutines -Wall -Wextra -Wpedantic -Werror
  -DQT_NO_KEYWORDS -DQT_NO_URL_CAST_FROM_STRING -DQT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  -DQT_NO_FOREACH -DQT_DISABLE_DEPRECATED_BEFORE=0x060400
  -Isrc -I"$build/generated"
  -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtWidgets"
  -isystem "$qt/QtNetwork" -isystem "$qt/QtConcurrent"
  -isystem /usr/include/qcoro6 -isystem /usr/include/qcoro6/qcoro -isystem "$includes")

# The video module is not built for Windows (no FFmpeg there): its clips show their placeholder.
# Nor are the manifests (no xxHash there): such a build says it writes none.
mapfile -t sources < <(find src -name '*.cpp' ! -name '*_posix.cpp' ! -path 'src/cli/*' \
  ! -path 'src/modules/video/*' ! -path 'src/services/manifests/*' ! -name 'xxh64.cpp' | sort)
printf '%s\0' "${sources[@]}" |
  xargs -0 -n 1 -P "$(nproc)" "$compiler" "${flags[@]}" ||
  { echo "check-windows: the sources above do not compile as Windows code" >&2; exit 1; }
