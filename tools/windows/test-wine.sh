#!/usr/bin/env bash
# Tests the Windows build under Wine: every test program it made, corvand-cli's exchanges with
# the stand-in site byte for byte, where the history goes, and the window started once on a
# virtual display (Xvfb), a picture of it written to docs/screenshot-windows.png. Wine is not
# Windows: what passes here was not verified on Windows itself.
#   tools/windows/test-wine.sh [TEST-PROGRAM...]   (default: all of them, then the rest;
#   CORVAND_WINE_NO_TESTS=1 leaves the test programs out)
set -uo pipefail
. "$(dirname "$0")/common.sh"
out="${CORVAND_WINDOWS_BUILD:-$TREE/build-windows}"
run="$TOOLS_DIR/wine-run.sh"
log="$out/wine-logs"
mkdir -p "$log"
"$run" cmd /c exit >/dev/null 2>&1 # makes the Wine folder on first use
passed=0
failed=()
step() {  # name command...: one step, its output in the log folder
  local name=$1
  shift
  local start=$SECONDS
  if "$@" >"$log/$name.log" 2>&1; then
    passed=$((passed + 1))
    echo "passed: $name ($((SECONDS - start)) s)"
  else
    failed+=("$name")
    echo "FAILED: $name ($((SECONDS - start)) s; $log/$name.log):"
    tail -15 "$log/$name.log"
  fi
}

# The test programs; engine tests on Qt's offscreen platform as on Linux.
programs=("$@")
if [ ${#programs[@]} -eq 0 ] && [ -z "${CORVAND_WINE_NO_TESTS:-}" ]; then
  while IFS= read -r p; do programs+=("$p"); done < <(ls "$out"/tests/*.exe 2>/dev/null |
    xargs -n1 basename | sed 's/\.exe$//')
fi
for p in "${programs[@]}"; do
  step "$p" env QT_QPA_PLATFORM=offscreen timeout 900 "$run" "$out/tests/$p.exe"
done
[ $# -gt 0 ] && { echo "${passed} passed, ${#failed[@]} failed"; [ ${#failed[@]} -eq 0 ]; exit; }

cli="$out/cli/corvand-cli.exe"
site="$out/tools/standin-site/corvand-standin-site.exe"
step exchanges "$TOOLS_DIR/exchanges.sh" check "$cli" "$site" "$run"

# Windows keeps the history in %LOCALAPPDATA%, and --help says so.
history_check() {
  local user local_data tmp port site_pid
  user=$("$run" cmd /c echo %USERNAME% | tr -d '\r')
  local_data="$WINEPREFIX/drive_c/users/$user/AppData/Local/corvand"
  rm -f "$local_data/history.sqlite"
  tmp=$(mktemp -d)
  cp "$TREE/tools/standin-site/sample-domains.txt" "$TREE/tools/standin-site/filings.tsv" "$tmp/"
  cd "$tmp" || return 1
  "$run" "$site" --port 0 --data filings.tsv >port.txt 2>/dev/null &
  site_pid=$!
  for _ in $(seq 100); do [ -s port.txt ] && break; sleep 0.1; done
  port=$(tr -d '\r\n' <port.txt)
  "$run" "$cli" --base-url "http://127.0.0.1:$port/search/" -q sample-domains.txt >/dev/null
  kill "$site_pid"
  wait "$site_pid" 2>/dev/null
  "$run" "$cli" --help >help.txt
  grep -F 'Usage: corvand-cli [options] [file...]' help.txt &&
    grep -F '%LOCALAPPDATA%\corvand\history.sqlite' help.txt && ! grep -q $'\r' help.txt &&
    test -s "$local_data/history.sqlite" && echo "history: $local_data/history.sqlite"
  local status=$?
  cd - >/dev/null && rm -rf "$tmp"
  return $status
}
step history history_check

# Ctrl+C (Wine turns SIGINT into the console's Ctrl+C) stops a run in order: a lookup waiting
# out a site's Retry-After is not waited for, every line gets its record, and the status is
# 128 + 2.
interrupt_check() {
  local tmp port site_pid cli_pid status
  tmp=$(mktemp -d)
  cp "$TREE/tools/standin-site/filings.tsv" "$tmp/"
  cd "$tmp" || return 1
  printf 'alpha.example\ngamma.example\nbeta.example\n' >list.txt
  "$run" "$site" --port 0 --data filings.tsv --slow-down-names 'gamma.*:60' >port.txt 2>/dev/null &
  site_pid=$!
  for _ in $(seq 100); do [ -s port.txt ] && break; sleep 0.1; done
  port=$(tr -d '\r\n' <port.txt)
  "$run" "$cli" --no-history --base-url "http://127.0.0.1:$port/search/" -f tsv list.txt \
    >out.tsv 2>err.txt &
  cli_pid=$!
  for _ in $(seq 100); do grep -q alpha out.tsv 2>/dev/null && break; sleep 0.2; done
  sleep 1
  kill -INT "$cli_pid"
  wait "$cli_pid"
  status=$?
  kill "$site_pid"
  wait "$site_pid" 2>/dev/null
  cat out.tsv err.txt
  echo "exit status $status"
  [ "$status" -eq 130 ] && grep -q '^corvand-cli: stopping' err.txt && [ "$(wc -l <out.tsv)" -eq 3 ]
  status=$?
  cd - >/dev/null && rm -rf "$tmp"
  return $status
}
step interrupt interrupt_check

# The window: corvand.exe, started on a virtual display with the sample list to import, stays
# up. Then the screenshot tool (the real application, Qt's own capture of its window; a capture
# of Xvfb's screen comes out black under Wine) tries for docs/screenshot-windows.png, running
# the list against an address where nothing listens. Under Wine that tool does not always end
# (against the stand-in site it never did; not yet understood), so its picture is a bonus and
# not part of the verdict.
window_check() {
  local tmp status
  tmp=$(mktemp -d)
  cp "$TREE/tools/standin-site/sample-domains.txt" "$tmp/"
  cd "$tmp" || return 1
  xvfb-run -a -s "-screen 0 1024x700x24" bash -c '
    "$1" "$2" sample-domains.txt </dev/null & window=$!
    sleep 20
    if ! kill -0 $window 2>/dev/null; then echo "corvand.exe did not stay up"; exit 1; fi
    echo "corvand.exe is up after 20 s"
    kill $window; wait $window 2>/dev/null
    timeout 120 "$1" "$3" --base-url http://127.0.0.1:9/search/ --list "$PWD/sample-domains.txt" \
      --out "$PWD/screenshot.png" </dev/null
    exit 0' _ "$run" "$out/ui/corvand.exe" "$out/tools/window-tools/corvand-screenshot.exe"
  status=$?
  if [ -s screenshot.png ]; then
    cp screenshot.png "$TREE/docs/screenshot-windows.png" && echo "wrote docs/screenshot-windows.png"
  else
    echo "the screenshot tool made no picture this time"
  fi
  cd - >/dev/null && rm -rf "$tmp"
  return $status
}
step window window_check

echo "${passed} passed, ${#failed[@]} failed${failed:+: ${failed[*]}}"
[ ${#failed[@]} -eq 0 ]
