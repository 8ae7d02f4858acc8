#!/usr/bin/env bash
# Makes docs/fonts/<font>.png: the window after a run of the sample list, its about page below,
# under each of four common Chinese fonts, one at a time: fontconfig is shown DejaVu and that
# one Chinese font and nothing else, so the window's family resolves to it. With a test build
# in place it also runs the window's font-fit tests under each.
#
#   tools/font-screenshots.sh [OUTPUT_DIR]
#
# A font package that is not installed is fetched with apt-get download and unpacked into the
# build folder; nothing is installed into the system, so no root is needed for it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVAND_BUILD_DIR:-build}
out=${1:-docs/fonts}

# name, Debian package, font file under /usr/share/fonts
fonts=(
  "noto-serif-cjk fonts-noto-cjk opentype/noto/NotoSerifCJK-Regular.ttc"
  "noto-sans-cjk fonts-noto-cjk opentype/noto/NotoSansCJK-Regular.ttc"
  "wenquanyi-zen-hei fonts-wqy-zenhei truetype/wqy/wqy-zenhei.ttc"
  "ar-pl-uming fonts-arphic-uming truetype/arphic/uming.ttc"
)

for tool in xvfb-run dpkg-deb apt-get; do
  command -v "$tool" >/dev/null || { echo "font-screenshots.sh: $tool is missing" >&2; exit 1; }
done

cmake -S . -B "$build" >/dev/null
targets=(corvand-screenshot corvand-standin-site)
if grep -q '^BUILD_TESTING:BOOL=ON' "$build/CMakeCache.txt"; then targets+=(window_test); fi
cmake --build "$build" --target "${targets[@]}" -j "$(nproc)"

fontroot=$(realpath "$build")/fonts
mkdir -p "$fontroot/debs" "$fontroot/unpacked"

# Prints the path of a font file, from the system when its package is installed, else from the
# package unpacked into the build folder.
font_file() {
  local package=$1 path=$2
  if [ -f "/usr/share/fonts/$path" ]; then
    echo "/usr/share/fonts/$path"
    return
  fi
  local unpacked="$fontroot/unpacked/$package"
  if [ ! -f "$unpacked/usr/share/fonts/$path" ]; then
    (cd "$fontroot/debs" && apt-get download -q "$package" >&2)
    local deb
    deb=$(ls -t "$fontroot/debs/${package}"_*.deb | head -n 1)
    mkdir -p "$unpacked"
    dpkg-deb -x "$deb" "$unpacked"
  fi
  [ -f "$unpacked/usr/share/fonts/$path" ] || {
    echo "font-screenshots.sh: $package has no $path" >&2
    exit 1
  }
  echo "$unpacked/usr/share/fonts/$path"
}

# Writes a fontconfig configuration that sees DejaVu and the one Chinese font, and prints its
# path.
font_config() {
  local name=$1 file=$2
  local dir="$fontroot/only-$name"
  rm -rf "$dir"
  mkdir -p "$dir/fonts"
  ln -s "$file" "$dir/fonts/"
  cat >"$dir/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <dir>$dir/fonts</dir>
  <cachedir>$dir/cache</cachedir>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
</fontconfig>
EOF
  echo "$dir/fonts.conf"
}

port_file=$(mktemp)
"$build/tools/standin-site/corvand-standin-site" --port 0 >"$port_file" &
site=$!
trap 'kill "$site" 2>/dev/null || true; wait "$site" 2>/dev/null || true; rm -f "$port_file"' EXIT
for _ in $(seq 50); do
  [ -s "$port_file" ] && break
  kill -0 "$site" 2>/dev/null || { echo "font-screenshots.sh: the stand-in site did not start" >&2; exit 1; }
  sleep 0.1
done
port=$(head -n 1 "$port_file")

mkdir -p "$out"
failed=0
for entry in "${fonts[@]}"; do
  read -r name package path <<<"$entry"
  config=$(font_config "$name" "$(font_file "$package" "$path")")
  FONTCONFIG_FILE=$config xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/tools/window-tools/corvand-screenshot" \
    --base-url "http://127.0.0.1:$port/search/" \
    --list tools/standin-site/sample-domains.txt \
    --page both --out "$out/$name.png"
  echo "wrote $out/$name.png"
  if [ -x "$build/tests/window_test" ]; then
    if ! FONTCONFIG_FILE=$config QT_QPA_PLATFORM=offscreen "$build/tests/window_test" \
      --gtest_filter='*Fit*' --gtest_brief=1; then
      echo "font-screenshots.sh: texts do not fit under $name" >&2
      failed=1
    fi
  fi
done
exit "$failed"
