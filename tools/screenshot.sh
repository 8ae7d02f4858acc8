#!/usr/bin/env bash
# Makes docs/screenshot.png: the window after a run of the sample domain list against the
# stand-in site, on a virtual display, so it needs no desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVAND_BUILD_DIR:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" --target corvand-screenshot corvand-standin-site -j "$(nproc)"

port_file=$(mktemp)
"$build/tools/standin-site/corvand-standin-site" --port 0 >"$port_file" &
site=$!
trap 'kill "$site" 2>/dev/null || true; wait "$site" 2>/dev/null || true; rm -f "$port_file"' EXIT
for _ in $(seq 50); do
  [ -s "$port_file" ] && break
  kill -0 "$site" 2>/dev/null || { echo "screenshot.sh: the stand-in site did not start" >&2; exit 1; }
  sleep 0.1
done
port=$(head -n 1 "$port_file")

mkdir -p docs
xvfb-run -a -s "-screen 0 1280x800x24" \
  "$build/tools/window-tools/corvand-screenshot" \
  --base-url "http://127.0.0.1:$port/search/" \
  --list tools/standin-site/sample-domains.txt \
  --out docs/screenshot.png
echo "wrote docs/screenshot.png"
