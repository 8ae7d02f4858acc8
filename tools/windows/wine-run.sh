#!/usr/bin/env bash
# Runs a Windows program of the build under Wine, with the cross-built libraries' DLLs on its
# path: the build's emulator (it runs the base-address check) and the test scripts' runner.
#   tools/windows/wine-run.sh PROGRAM.exe [ARGUMENT...]
set -euo pipefail
. "$(dirname "$0")/common.sh"
if [ ! -d "$WINEPREFIX" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  "$WINE" wineboot --init >/dev/null 2>&1 || true
fi
dirs=("$PREFIX/bin" "$PREFIX/qt6/bin" "${RUNTIME_DIRS[@]}")
path=""
for d in "${dirs[@]}"; do path+="Z:${d//\//\\};"; done
export WINEPATH="$path${WINEPATH:-}"
# Qt finds its platform plugin beside its DLLs' prefix.
export QT_PLUGIN_PATH="${QT_PLUGIN_PATH:-Z:${PREFIX//\//\\}\\qt6\\plugins}"
exec "$WINE" "$@"
