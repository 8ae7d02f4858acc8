#!/usr/bin/env bash
# corvand-cli's exchanges with the stand-in site, byte for byte: each case's standard output,
# its exit status, its standard error (the run's time in the summary masked) and any file it
# writes, compared with what the Linux build gives (exchanges/expected/). Windows must write
# the same bytes: LF line ends, the program's own name in messages.
#   exchanges.sh check  CLI SITE [RUNNER]   compare with exchanges/expected, say which differ
#   exchanges.sh record CLI SITE            write exchanges/expected (from the Linux build)
# RUNNER runs a program (tools/windows/wine-run.sh for the .exe files); empty on Linux.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
mode=$1 cli=$(realpath "$2") site=$(realpath "$3") runner=${4:+$(realpath "$4")}
expected="$here/exchanges/expected"
work=$(mktemp -d)
trap 'kill "$site_pid" 2>/dev/null; wait "$site_pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
cp "$here/../standin-site/filings.tsv" "$here/../standin-site/sample-domains.txt" .
# The same list with Windows line ends, and one with what --normalize tidies away.
sed 's/$/\r/' sample-domains.txt >crlf-domains.txt
printf '  Alpha.EXAMPLE \n# a comment\n\nhttps://beta.example:8443/x?y\nalpha.example\n' >messy.txt

$runner "$site" --port 0 --data filings.tsv >port.txt 2>site.err &
site_pid=$!
for _ in $(seq 100); do
  [ -s port.txt ] && break
  sleep 0.1
done
port=$(tr -d '\r\n' <port.txt)
[ -n "$port" ] || { echo "the stand-in site did not start:" >&2; cat site.err >&2; exit 1; }
base="http://127.0.0.1:$port/search/"

# name | arguments (the list files are in the working folder)
cases=(
  "lines|-f lines sample-domains.txt"
  "tsv|-f tsv sample-domains.txt"
  "jsonl|-f jsonl sample-domains.txt"
  "csv|-f csv sample-domains.txt"
  "tsv-workers|-f tsv -w 4 sample-domains.txt"
  "crlf-list|-f tsv crlf-domains.txt"
  "normalize|-f jsonl --normalize messy.txt"
  "output-file|-o results.csv sample-domains.txt"
  "quiet|-q -f tsv sample-domains.txt"
  "version|--version"
  "short-help|-h"
  "bad-format|-f nope sample-domains.txt"
  "bad-workers|-w 0 sample-domains.txt"
)
failed=0
mkdir -p out
for c in "${cases[@]}"; do
  name=${c%%|*}
  read -r -a args <<<"${c#*|}"
  rm -f results.csv
  $runner "$cli" --no-history --base-url "$base" "${args[@]}" >"out/$name.out" 2>"out/$name.err"
  echo $? >"out/$name.status"
  sed -i -E 's/ in [0-9]+\.[0-9] s:/ in T s:/' "out/$name.err"
  [ -f results.csv ] && mv results.csv "out/$name.file"
  if [ "$mode" = check ]; then
    for part in out err status file; do
      [ -f "$expected/$name.$part" ] || [ -f "out/$name.$part" ] || continue
      if ! cmp -s "$expected/$name.$part" "out/$name.$part"; then
        echo "FAILED: $name ($part differs)"
        diff <(od -c "$expected/$name.$part" 2>/dev/null) <(od -c "out/$name.$part") | head -6
        failed=$((failed + 1))
        continue 2
      fi
    done
    echo "ok: $name"
  fi
done
if [ "$mode" = record ]; then
  rm -rf "$expected" && mkdir -p "$expected" && cp out/* "$expected/"
  echo "recorded ${#cases[@]} cases in $expected"
  exit 0
fi
echo "exchanges: $((${#cases[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
