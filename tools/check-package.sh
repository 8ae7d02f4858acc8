#!/usr/bin/env bash
# The package check: makes the .deb from the build, has lintian check it (no error, no
# warning), reads the dependencies it declares, unpacks it into a temporary folder and runs
# its programs from there, checks that the package, every program and the AppStream data give
# one version, reads the manual pages, looks a domain up with the packaged corvand-cli against
# the packaged stand-in site, and validates the desktop entry and the AppStream data. Nothing
# is installed into the system. Also checks that `cmake --install --strip` gives programs that
# run.
#
#   tools/check-package.sh        (after tools/test.sh, which builds into build/)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --package
build=${CORVAND_BUILD_DIR:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)"

work=$(mktemp -d)
site=""
cleanup() {
  if [ -n "$site" ]; then kill "$site" 2>/dev/null || true; wait "$site" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check-package.sh: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/corvand_*.deb)
echo "package: $(basename "$deb")"
findings=$(lintian --fail-on error,warning "$deb" 2>&1) || fail "lintian: $findings"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libcurl4 'libicu[0-9]+' qt6-qpa-plugins \
  'libxlsxwriter[0-9]+' libsqlite3-0; do
  grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "the package does not depend on $needed"
done

contents=$(dpkg-deb -c "$deb")
for file in usr/bin/corvand usr/bin/corvand-cli usr/bin/corvand-standin-site \
  usr/share/applications/corvand.desktop usr/share/icons/hicolor/128x128/apps/corvand.png \
  usr/share/icons/hicolor/scalable/apps/corvand.svg \
  usr/share/metainfo/org.example.Corvand.metainfo.xml usr/share/man/man1/corvand-cli.1.gz \
  usr/share/man/man1/corvand.1.gz usr/share/man/man1/corvand-standin-site.1.gz \
  usr/share/doc/corvand/copyright usr/share/doc/corvand/changelog.gz \
  usr/share/corvand/filings.tsv \
  usr/lib/systemd/user/corvand-watch.service usr/lib/systemd/user/corvand-watch.timer; do
  grep -q " \./$file\$" <<<"$contents" || fail "the package has no /$file"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
"$root/usr/bin/corvand-standin-site" --help 2>&1 | grep -q '^usage: corvand-standin-site' ||
  fail "the packaged stand-in site gives no usage"

# One version: the package's, every program's (the window's without a display), the AppStream
# release's and the changelog's.
version=$(dpkg-deb -f "$deb" Version)
for program in corvand corvand-cli corvand-standin-site; do
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$program" --version)
  [ "$said" = "$program $version" ] || fail "$program --version says '$said', the package $version"
done
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/org.example.Corvand.metainfo.xml" ||
  fail "the AppStream data has no release $version"
zcat "$root/usr/share/doc/corvand/changelog.gz" | head -n 1 | grep -q "^corvand ($version) " ||
  fail "the changelog does not begin with $version"

# The manual pages: the options described, the Chinese kept, one example a line, and nothing
# of the machine that built them.
zcat "$root/usr/share/man/man1/corvand-cli.1.gz" | grep -q 'base\\-url' ||
  fail "the manual page does not describe the options"
zcat "$root/usr/share/man/man1/corvand-cli.1.gz" | grep -q '未备案' ||
  fail "the manual page of corvand-cli lost its Chinese"
zcat "$root/usr/share/man/man1/corvand-cli.1.gz" | grep -A1 '^\.SH EXAMPLES' | grep -q '^\.nf' ||
  fail "the examples of corvand-cli run together"
if zcat "$root"/usr/share/man/man1/*.gz | grep -Eq "$HOME|/home/|/root/|/nonexistent"; then
  fail "a manual page names the build machine's home folder"
fi
for page in corvand corvand-cli corvand-standin-site; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l \
    "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null) || fail "man cannot show $page"
  [ -z "$warnings" ] || fail "the manual page of $page has warnings: $warnings"
done

# One lookup from the unpacked programs: the stand-in site with its packaged filings.
"$root/usr/bin/corvand-standin-site" --port 0 --data "$root/usr/share/corvand/filings.tsv" \
  >"$work/port" 2>/dev/null &
site=$!
for _ in $(seq 50); do
  [ -s "$work/port" ] && break
  kill -0 "$site" 2>/dev/null || fail "the packaged stand-in site did not start"
  sleep 0.1
done
port=$(head -n 1 "$work/port")
line=$(echo alpha.example |
  "$root/usr/bin/corvand-cli" --base-url "http://127.0.0.1:$port/search/" 2>/dev/null)
[ "$line" = "alpha.example  京ICP备00000001号-1" ] || fail "the packaged lookup gave '$line'"

hints=$(desktop-file-validate "$root/usr/share/applications/corvand.desktop" 2>&1) ||
  fail "the desktop entry is not valid: $hints"
[ -z "$hints" ] || fail "the desktop entry has hints: $hints"
grep -qx 'Exec=corvand %f' "$root/usr/share/applications/corvand.desktop" ||
  fail "the desktop entry does not hand the window a file"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.Corvand.metainfo.xml"

cmake --install "$build" --prefix "$work/prefix" --strip >/dev/null
"$work/prefix/bin/corvand-cli" --version >/dev/null
file "$work/prefix/bin/corvand-cli" | grep -q 'stripped' && ! file "$work/prefix/bin/corvand-cli" | grep -q 'not stripped' ||
  fail "cmake --install --strip left symbols in corvand-cli"
echo "check-package.sh: the package is sound"
