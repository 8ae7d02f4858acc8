#!/usr/bin/env bash
# Fetches the Debian source packages of the libraries Corvand links into the cache. The apt
# lists it reads are its own, under the cache: the machine's deb entries turned into deb-src,
# so it asks the mirror the machine already uses and leaves the system's sources untouched.
set -euo pipefail
. "$(dirname "$0")/common.sh"
apt_dir="$CACHE/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$SRC"
: >"$apt_dir/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && sed -n 's/^deb \(.*\)/deb-src \1/p' "$f" >>"$apt_dir/sources.list"
done
rm -f "$apt_dir"/*.sources
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/$(basename "$f")"
done
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir" -o "Debug::NoLocking=1")
apt-get "${apt_opts[@]}" update -qq
cd "$SRC"
for p in "${SOURCE_PACKAGES[@]}"; do
  want=$(apt-cache "${apt_opts[@]}" showsrc "$p" | sed -n 's/^Version: //p' | sort -V | tail -1)
  upstream=${want#*:}
  upstream=${upstream%-*}
  if [ -d "$p-${upstream%+*}" ] || ls -d "$p-$upstream"* >/dev/null 2>&1; then
    have=$(source_version "$p" || true)
    if [ "$have" = "$want" ]; then
      echo "$p $want: already here"
      continue
    fi
    rm -rf "$(source_dir "$p")"
  fi
  echo "$p $want: fetching"
  apt-get "${apt_opts[@]}" source -qq "$p=$want"
done
