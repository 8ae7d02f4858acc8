#!/usr/bin/env bash
# Installs the Debian 12 packages Corvand needs to build, test and run. Needs root (or sudo).
# nginx is the static site the command line's benchmark (corvand-bench-cli) runs against; the
# benchmark starts its own, unprivileged, and never the system's service.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  qt6-translations-l10n
  libcurl4-openssl-dev libicu-dev
  libsqlite3-dev libxlsxwriter-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcpp-httplib-dev
  python3-openpyxl
  fonts-wqy-zenhei xvfb xauth
  help2man
  nginx
)
# tools/check-all.sh also builds the fuzzers, which need clang and its sanitizer runtimes, and
# checks the layout of the sources with clang-format.
if [ "${1:-}" = "--checks" ]; then
  packages+=(clang libclang-rt-14-dev clang-format)
fi
# tools/check-package.sh makes the .deb and validates what it installs, lintian included.
if [ "${1:-}" = "--package" ]; then
  packages+=(dpkg-dev file desktop-file-utils appstream lintian)
fi
. "$(dirname "$0")/apt-missing.sh"
install_missing "${packages[@]}"
