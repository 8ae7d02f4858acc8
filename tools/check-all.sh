#!/usr/bin/env bash
# The checks beyond tools/test.sh, each in a build directory of its own:
#   asan  the whole test suite, the soak included, built with clang's AddressSanitizer,
#         UndefinedBehaviorSanitizer and LeakSanitizer (no benchmarks): memory errors, undefined
#         behaviour, leaks
#   tsan  the engine tests built with ThreadSanitizer (tools/test-tsan.sh)
#   fuzz  every fuzz target built with clang's libFuzzer, a short run each (tools/fuzz.sh)
#   format  every C++ file of ours as .clang-format lays it out (no build)
#
#   tools/check-all.sh [format] [asan] [tsan] [fuzz]      default: all four
#
# CORVAND_FUZZ_SECONDS sets the time per fuzz target (default 30). Each step prints its wall
# time; the script stops at the first step that fails.
set -euo pipefail
cd "$(dirname "$0")/.."
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(format asan tsan fuzz)

tools/install-deps.sh --checks

format() {
  # Every tracked file, not only the changed ones: a clean tree is the only baseline a fresh
  # clone has, and the whole check takes a second.
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
}

asan() {
  local build=${CORVAND_ASAN_BUILD_DIR:-build-asan}
  # Built with clang, whose sanitizers these are: the tree compiles in about 40% less time
  # than with g++, and a second compiler's warnings come with it. (ThreadSanitizer stays with
  # g++: clang 14's runtime stops at the fork a QProcess makes.)
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCORVAND_WERROR=ON \
    -DCORVAND_SANITIZE=address,undefined -DCORVAND_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)"
  # Leaks are checked at every test binary's exit; the suppressions name what Qt and the
  # libraries it loads keep for the process's lifetime on purpose.
  ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:${ASAN_OPTIONS:-}" \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}" \
    ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)"
}

tsan() {
  tools/test-tsan.sh
}

fuzz() {
  tools/fuzz.sh "${CORVAND_FUZZ_SECONDS:-30}"
}

for step in "${steps[@]}"; do
  case "$step" in
    format | asan | tsan | fuzz) ;;
    *) echo "unknown step: $step (format, asan, tsan or fuzz)" >&2; exit 2 ;;
  esac
  start=$SECONDS
  echo "== $step"
  "$step"
  echo "== $step passed in $((SECONDS - start)) s"
done
