#!/usr/bin/env bash
# Builds the engine with ThreadSanitizer and runs the engine tests: the worker threads, the
# hand-over to the user-interface thread and the run controller must show no data race.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVAND_TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$build" -DCORVAND_WERROR=ON -DCORVAND_SANITIZE=thread \
  -DCORVAND_BUILD_GUI=OFF -DCORVAND_BUILD_BENCH=OFF >/dev/null
# Only what the engine tests need: the rest of the tree is checked by the other builds.
cmake --build "$build" -j "$(nproc)" --target corvand_engine_tests
# Qt itself is not built with the sanitizer; the suppressions file says which of its
# internals are excused and why.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp ${TSAN_OPTIONS:-}"
ctest --test-dir "$build" -L engine --output-on-failure --no-tests=error -j "$(nproc)"
