#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
build=${CORVAND_BUILD_DIR:-build}
cmake -S . -B "$build" -DCORVAND_WERROR=ON -DCORVAND_BUILD_GUI=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)"
