# Settings shared by the Windows build scripts; sourced, not run.
# The cross-built libraries live outside the tree, so a fresh clone or `git clean` keeps them
# and every worktree on the machine shares one copy.
CORVAND_WINDOWS_CACHE="${CORVAND_WINDOWS_CACHE:-$HOME/.cache/corvand-windows}"
CACHE="$CORVAND_WINDOWS_CACHE"
SRC="$CACHE/src"
PREFIX="$CACHE/prefix"
STAMPS="$CACHE/stamps"
HOST=x86_64-w64-mingw32
TOOLS_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
TREE="$(cd "$TOOLS_DIR/../.." && pwd)"
TOOLCHAIN="$TOOLS_DIR/mingw-w64.cmake"
JOBS="${JOBS:-2}"
# The libraries Corvand links, by Debian source package.
SOURCE_PACKAGES=(qt6-base icu curl sqlite3 libxlsxwriter googletest cpp-httplib)

# Debian's packaging of the library version in the source tree under $SRC.
source_version() {
  local dir
  dir=$(find "$SRC" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | sort | tail -1)
  [ -n "$dir" ] || { echo "no source of $1 under $SRC: run tools/windows/fetch-sources.sh" >&2; return 1; }
  dpkg-parsechangelog -l "$dir/debian/changelog" -S Version
}
source_dir() {
  find "$SRC" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | sort | tail -1
}
# A library is built once per version: its stamp names the version that was installed.
is_built() { [ "$(cat "$STAMPS/$1" 2>/dev/null)" = "$(source_version "$1")" ]; }
mark_built() { mkdir -p "$STAMPS"; source_version "$1" >"$STAMPS/$1"; }
# Wine keeps its own Windows folder; the scripts use one of their own under the cache.
export WINEPREFIX="${WINEPREFIX:-$CACHE/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Debian installs wine64 under Wine's own library folder, not on PATH.
WINE="$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)"
# Where the compiler's own DLLs are (libstdc++, libgcc, winpthread, and Debian's zlib).
RUNTIME_DIRS=("$(dirname "$($HOST-g++-posix -print-file-name=libstdc++-6.dll)")"
  "/usr/$HOST/lib")
