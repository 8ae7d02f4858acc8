#!/usr/bin/env bash
# Cross-builds, for Windows x86-64, every library Corvand links, from the Debian sources that
# fetch-sources.sh put in the cache, and installs them under the cache's prefix. A library is
# built again only when its Debian version changes. Builds run under nice: they are long, and
# the machine is shared.
#   tools/windows/build-libs.sh [LIBRARY...]   (default: all of them, Qt last)
set -euo pipefail
. "$(dirname "$0")/common.sh"
export CORVAND_WINDOWS_PREFIX="$PREFIX"
BUILD="$CACHE/build"
mkdir -p "$BUILD" "$PREFIX/bin" "$PREFIX/lib" "$PREFIX/include" "$CACHE/logs"
NICE=(nice -n 19)
CC=$HOST-gcc-posix
CXX=$HOST-g++-posix

cmake_lib() {  # name source-dir cmake-arguments...
  local name=$1 dir=$2
  shift 2
  rm -rf "$BUILD/$name"
  "${NICE[@]}" cmake -G Ninja -S "$dir" -B "$BUILD/$name" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" "$@"
  "${NICE[@]}" cmake --build "$BUILD/$name" -j"$JOBS"
  "${NICE[@]}" cmake --install "$BUILD/$name"
}

build_sqlite3() {
  # Debian's source is SQLite's full tree: its own build makes the one-file amalgamation on the
  # host (lemon and Tcl), which is then compiled into one DLL.
  local dir out="$BUILD/sqlite3"
  dir=$(source_dir sqlite3)
  rm -rf "$out" && mkdir -p "$out"
  (cd "$out" && "${NICE[@]}" "$dir/configure" --disable-tcl --disable-readline >/dev/null &&
    "${NICE[@]}" make sqlite3.c sqlite3.h &&
    "${NICE[@]}" $CC -O2 -shared -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS5 \
      -DSQLITE_ENABLE_MATH_FUNCTIONS -o libsqlite3-0.dll sqlite3.c \
      -Wl,--out-implib,libsqlite3.dll.a)
  install -m 644 "$out/sqlite3.h" "$dir/src/sqlite3ext.h" "$PREFIX/include/" 2>/dev/null ||
    install -m 644 "$out/sqlite3.h" "$PREFIX/include/"
  install -m 755 "$out/libsqlite3-0.dll" "$PREFIX/bin/"
  install -m 644 "$out/libsqlite3.dll.a" "$PREFIX/lib/"
}

build_icu() {
  # ICU's cross build needs a native build for its tools; Debian's own ICU tools of the same
  # version (icu-devtools) stand in for it, so only the native configure is run.
  local dir native="$BUILD/icu-native" out="$BUILD/icu"
  dir=$(source_dir icu)/source
  rm -rf "$native" "$out" && mkdir -p "$native/bin" "$native/lib" "$out"
  (cd "$native" && "$dir/configure" --disable-tests --disable-samples >/dev/null &&
    make config/icucross.mk config/icucross.inc >/dev/null)
  for t in icupkg pkgdata genrb gencnval gensprep genbrk gencfu gendict makeconv genccode \
    gencmn gennorm2 gencolusb gentest genren icuinfo derb uconv escapesrc; do
    for d in /usr/bin /usr/sbin; do
      if [ -x "$d/$t" ]; then ln -sf "$d/$t" "$native/bin/$t"; fi
    done
  done
  (cd "$out" && "${NICE[@]}" "$dir/configure" --host=$HOST --with-cross-build="$native" \
    --prefix="$PREFIX" --enable-shared --disable-static --disable-tests --disable-samples \
    --disable-extras --disable-tools --disable-icuio --disable-layoutex \
    --with-data-packaging=library CC=$CC CXX=$CXX CFLAGS=-O2 CXXFLAGS="-O2 -std=c++17" &&
    "${NICE[@]}" make -j"$JOBS" && "${NICE[@]}" make install)
}

build_curl() {
  # Schannel only: Windows' own TLS and certificate store, nothing more to ship.
  cmake_lib curl "$(source_dir curl)" -DBUILD_SHARED_LIBS=ON -DCURL_USE_SCHANNEL=ON \
    -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DCURL_DISABLE_LDAP=ON -DBUILD_CURL_EXE=OFF \
    -DBUILD_TESTING=OFF -DENABLE_UNICODE=ON -DZLIB_ROOT=/usr/$HOST
}

build_libxlsxwriter() {
  cmake_lib libxlsxwriter "$(source_dir libxlsxwriter)" -DBUILD_SHARED_LIBS=ON \
    -DZLIB_ROOT=/usr/$HOST -DUSE_SYSTEM_MINIZIP=OFF
}

build_googletest() {
  # Static, as Debian ships it: one copy in each test program.
  cmake_lib googletest "$(source_dir googletest)" -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF
}

build_cpp-httplib() {
  # One header; the stand-in site and the test programs include it.
  install -D -m 644 "$(source_dir cpp-httplib)/httplib.h" "$PREFIX/include/httplib.h"
  mkdir -p "$PREFIX/lib/pkgconfig"
  printf '%s\n' "prefix=$PREFIX" 'includedir=${prefix}/include' '' 'Name: cpp-httplib' \
    'Description: A C++ HTTP/HTTPS server and client library' \
    "Version: $(source_version cpp-httplib | sed 's/[+-].*//')" 'Cflags: -I${includedir}' \
    'Libs: -lws2_32' >"$PREFIX/lib/pkgconfig/cpp-httplib.pc"
}

build_qt6-base() {
  # Shared Core, Gui, Widgets and Test with the Windows platform and style plugins, the host's
  # Qt of the same version (qt6-base-dev) running moc, rcc and uic. No OpenGL, so no dynamic GL
  # and no DirectWrite 3 either; Debian's tarball has no wintab, so no tablet events.
  cmake_lib qt6-base "$(source_dir qt6-base)" -DCMAKE_INSTALL_PREFIX="$PREFIX/qt6" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DQT_BUILD_BENCHMARKS=OFF -DQT_GENERATE_SBOM=OFF -DQT_FEATURE_opengl=OFF \
    -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_directwrite3=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_icu=OFF \
    -DFEATURE_vulkan=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_jpeg=OFF -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_sql_sqlite=OFF
}

libraries=("$@")
[ ${#libraries[@]} -gt 0 ] || libraries=(cpp-httplib sqlite3 icu curl libxlsxwriter googletest qt6-base)
for lib in "${libraries[@]}"; do
  if is_built "$lib"; then
    echo "$lib $(source_version "$lib"): built already"
    continue
  fi
  echo "$lib $(source_version "$lib"): building (log: $CACHE/logs/$lib.log)"
  start=$(date +%s)
  if ! "build_$lib" >"$CACHE/logs/$lib.log" 2>&1; then
    echo "$lib: the build failed; the end of its log:" >&2
    tail -30 "$CACHE/logs/$lib.log" >&2
    exit 1
  fi
  mark_built "$lib"
  echo "$lib: built in $(($(date +%s) - start)) s"
done
