#!/usr/bin/env bash
# Builds Corvand (the window and corvand-cli) and opens the window against the offline stand-in
# lookup site, which it stops again when the window closes. Installing the Debian packages that
# are missing needs root or sudo; nothing else does.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
run.sh: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).
Run it from a desktop session, or on a virtual display:
  tools/install-deps.sh && xvfb-run -a tools/run.sh
MSG
  exit 1
fi

tools/install-deps.sh
build=${CORVAND_BUILD_DIR:-build}
cmake -S . -B "$build" -DCORVAND_BUILD_GUI=ON >/dev/null
cmake --build "$build" --target corvand corvand-cli corvand-standin-site -j "$(nproc)"

port=8964
"$build/tools/standin-site/corvand-standin-site" --port "$port" &
site=$!
trap 'kill "$site" 2>/dev/null || true; wait "$site" 2>/dev/null || true' EXIT

# The window's lookups go to 127.0.0.1:8964 (the build's default lookup site): wait until the
# stand-in listens there, and say so plainly when it cannot.
for _ in $(seq 50); do
  if ! kill -0 "$site" 2>/dev/null; then
    echo "run.sh: the stand-in site could not start; is port $port already in use?" >&2
    exit 1
  fi
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  sleep 0.1
done

"$build/ui/corvand"
