#!/usr/bin/env bash
# Cross-builds Corvand for Windows against the libraries build-libs.sh put in the cache:
# corvand.exe, corvand-cli.exe, corvand-standin-site.exe and the test programs that run on
# Windows, in build-windows/ (or $CORVAND_WINDOWS_BUILD). Extra arguments go to the build, so
# `build-corvand.sh --target corvand-cli` builds that alone.
set -euo pipefail
. "$(dirname "$0")/common.sh"
out="${CORVAND_WINDOWS_BUILD:-$TREE/build-windows}"
export CORVAND_WINDOWS_PREFIX="$PREFIX"
export CORVAND_WINE="$TOOLS_DIR/wine-run.sh"
# Only the cross-built libraries' pkg-config files, never the host's.
export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig:/usr/$HOST/lib/pkgconfig"
export PKG_CONFIG_PATH=""
if [ ! -f "$out/build.ninja" ]; then
  nice -n 19 cmake -G Ninja -S "$TREE" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCORVAND_WERROR=ON -DCORVAND_BUILD_GUI=ON \
    -DCORVAND_BUILD_BENCH=OFF -DBUILD_TESTING=ON \
    -DCMAKE_PREFIX_PATH="$PREFIX/qt6;$PREFIX" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DICU_ROOT="$PREFIX"
fi
# By default everything a Windows build makes, and the screenshot tool test-wine.sh runs.
[ $# -gt 0 ] || set -- --target all corvand-screenshot
nice -n 19 cmake --build "$out" -j"$JOBS" "$@"
