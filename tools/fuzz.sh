#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while, one a core at a time.
#
#   tools/fuzz.sh [SECONDS] [TARGET...]     default: 30 seconds each, every target
#
# New inputs go to a scratch corpus under the build directory; the committed seeds in
# fuzz/corpus/ are only read. A target that breaks leaves its input as
# <build>/fuzz/artifacts/<target>/crash-*; copy it to fuzz/regressions/<target>/ under a name
# that says what it shows, so the ordinary test run replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(extraction request page_text reply domain_list site_reply)
build=${CORVAND_FUZZ_BUILD_DIR:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$build" -DCORVAND_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCORVAND_BUILD_BENCH=OFF -DCORVAND_BUILD_GUI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target corvand_fuzzers

# One target runs on one core: as many run at once as there are cores, each still for the
# whole time given.
fuzz_one() {
  local target=$1
  local scratch="$build/fuzz/scratch/$target"
  local artifacts="$build/fuzz/artifacts/$target/"
  mkdir -p "$scratch" "$artifacts"
  local corpora=("$scratch" "fuzz/corpus/$target")
  [ -d "fuzz/regressions/$target" ] && corpora+=("fuzz/regressions/$target")
  # -rss_limit_mb: the sanitizers' quarantine alone holds a few hundred MB.
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
    -dict="fuzz/dict/$target.dict" -artifact_prefix="$artifacts" -print_final_stats=1 \
    "${corpora[@]}" 2>"$build/fuzz/$target.log"
}

declare -A running=()
status=0
finish_one() {
  local pid target
  wait -n -p pid "${!running[@]}" && local ok=1 || local ok=0
  target=${running[$pid]}
  unset "running[$pid]"
  echo "== fuzz_$target for ${seconds}s"
  if [ $ok = 0 ]; then
    echo "fuzz_$target broke; see $build/fuzz/$target.log and $build/fuzz/artifacts/$target/" >&2
    tail -n 40 "$build/fuzz/$target.log" >&2
    status=1
  fi
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)|^Done" "$build/fuzz/$target.log" || true
}
for target in "${targets[@]}"; do
  while [ ${#running[@]} -ge "$(nproc)" ]; do finish_one; done
  fuzz_one "$target" &
  running[$!]=$target
done
while [ ${#running[@]} -gt 0 ]; do finish_one; done
exit $status
