#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine: wine-run.sh DEPS PROGRAM [ARGUMENTS],
# DEPS being the libraries' folder of scripts/windows-deps.sh, whose DLLs and Qt plugins the
# program finds. The build runs its tools through it, and ctest the tests
# (CMAKE_CROSSCOMPILING_EMULATOR). The Wine prefix is $WINEPREFIX, by default one of the
# user's own for these builds, made at its first use.
set -euo pipefail
deps=${1:?usage: wine-run.sh DEPS PROGRAM [ARGUMENTS]}
shift
wine=${WINE:-$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)}
export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/corvanta-wine}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko to install: nothing here uses .NET or HTML.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Wine's drive Z: is this machine's root folder.
windows_deps="Z:${deps//\//\\}"
export WINEPATH="$windows_deps\\bin${WINEPATH:+;$WINEPATH}"
export QT_PLUGIN_PATH="$windows_deps\\plugins"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Two programs making one prefix at once would clash: the first makes it, the others wait.
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1 || true
  ) 9>"$WINEPREFIX.lock"
fi
exec "$wine" "$@"
