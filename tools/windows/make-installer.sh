#!/usr/bin/env bash
# Makes the Windows installer, build-windows/Corvand-VERSION-setup.exe, with NSIS: the two
# programs from build-corvand.sh, every DLL they load (found by reading their imports, the
# compiler's runtime included), Qt's Windows platform and style plugins, Qt's Chinese
# translation and the icon. The uninstaller removes exactly the files installed.
set -euo pipefail
. "$(dirname "$0")/common.sh"
out="${CORVAND_WINDOWS_BUILD:-$TREE/build-windows}"
stage="$out/stage"
rm -rf "$stage" && mkdir -p "$stage/platforms" "$stage/styles" "$stage/translations"
cp "$out/ui/corvand.exe" "$out/cli/corvand-cli.exe" "$stage/"
cp "$PREFIX/qt6/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$PREFIX/qt6/plugins/styles/"*.dll "$stage/styles/"
cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$stage/translations/"
cp "$TREE/ui/resources/corvand.ico" "$stage/"
# Qt looks for its plugins and translations beside the program.
printf '[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n' >"$stage/qt.conf"

# Every DLL the programs and plugins import that is not Windows' own, and what those import.
search=("$PREFIX/bin" "$PREFIX/qt6/bin" "${RUNTIME_DIRS[@]}")
queue=("$stage"/*.exe "$stage"/platforms/*.dll "$stage"/styles/*.dll)
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  for dll in $($HOST-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
    [ -f "$stage/$dll" ] && continue
    for d in "${search[@]}"; do
      if [ -f "$d/$dll" ]; then
        cp "$d/$dll" "$stage/"
        queue+=("$stage/$dll")
        break
      fi
    done
  done
done

version=$(sed -n 's/^project(Corvand VERSION \([^ ]*\).*/\1/p' "$TREE/CMakeLists.txt")
setup="$out/Corvand-$version-setup.exe"
# The uninstaller's list: every staged file, then the folders deepest first.
list="$out/uninstall-files.nsh"
(cd "$stage" && find . -type f | sed 's|^\./||; s|/|\\|g' | sort |
  sed 's|.*|  Delete "$INSTDIR\\&"|' &&
  find . -mindepth 1 -type d | sed 's|^\./||; s|/|\\|g' | sort -r |
  sed 's|.*|  RMDir "$INSTDIR\\&"|') >"$list"
makensis -V2 -DSTAGE="$stage" -DOUTFILE="$setup" -DVERSION="$version" -DFILELIST="$list" \
  "$TOOLS_DIR/corvand.nsi"
echo "$setup: $(du -h "$setup" | cut -f1), $(find "$stage" -type f | wc -l) files"
