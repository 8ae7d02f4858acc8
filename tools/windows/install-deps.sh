#!/usr/bin/env bash
# Installs the Debian 12 packages the Windows build, its tests under Wine and the installer
# need. Needs root (or sudo). The host's Qt of the same version runs moc, rcc and uic for the
# cross build, and Debian's ICU tools stand in for a native ICU build.
set -euo pipefail
packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev libz-mingw-w64-dev
  build-essential cmake ninja-build pkg-config dpkg-dev python3 tcl
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n icu-devtools
  wine64 nsis xvfb xauth fonts-wqy-zenhei
)
. "$(dirname "$0")/../apt-missing.sh"
install_missing "${packages[@]}"
