#!/usr/bin/env bash
# Installs the installer make-installer.sh made under Wine, silently, into C:\CorvandTest;
# checks the files, the start-menu entries and the uninstall entry; runs the installed programs
# with nothing but what was installed (corvand-cli.exe --version, and corvand.exe kept up for
# ten seconds on a virtual display); then uninstalls and checks that all of it is gone.
set -uo pipefail
. "$(dirname "$0")/common.sh"
out="${CORVAND_WINDOWS_BUILD:-$TREE/build-windows}"
setup=$(ls "$out"/Corvand-*-setup.exe | tail -1)
unset WINEPATH QT_PLUGIN_PATH
"$WINE" cmd /c exit >/dev/null 2>&1
user=$("$WINE" cmd /c echo %USERNAME% | tr -d '\r')
dir="$WINEPREFIX/drive_c/CorvandTest"
menu="$WINEPREFIX/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Corvand"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvand'
problems=0
check() {  # what test...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; problems=$((problems + 1)); fi
}

"$WINE" "$setup" /S '/D=C:\CorvandTest'
check "the programs are installed" test -f "$dir/corvand.exe" -a -f "$dir/corvand-cli.exe"
check "the platform plugin is installed" test -f "$dir/platforms/qwindows.dll"
check "the uninstaller is installed" test -f "$dir/uninstall.exe"
check "the start menu has Corvand" test -f "$menu/Corvand.lnk"
check "the start menu has the uninstaller" test -f "$menu/Uninstall Corvand.lnk"
check "the uninstall entry is registered" "$WINE" reg query "$key" /v DisplayName
version=$("$WINE" 'C:\CorvandTest\corvand-cli.exe' --version | tr -d '\r')
check "the installed corvand-cli runs: $version" test -n "$version"
window_stays_up() {
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$1" "C:\\CorvandTest\\corvand.exe" & window=$!
    sleep 10
    kill -0 $window 2>/dev/null || exit 1
    kill $window; wait $window 2>/dev/null; exit 0' _ "$WINE"
}
check "the installed corvand.exe starts and stays up" window_stays_up

"$WINE" 'C:\CorvandTest\uninstall.exe' /S
# The uninstaller runs a copy of itself from the temporary folder and returns at once.
for _ in $(seq 60); do [ -e "$dir" ] || break; sleep 0.5; done
check "the installation folder is gone" test ! -e "$dir"
check "the start-menu entries are gone" test ! -e "$menu"
check "the uninstall entry is gone" bash -c "! '$WINE' reg query '$key' >/dev/null 2>&1"
echo "installer: $((11 - problems)) passed, $problems failed"
[ "$problems" -eq 0 ]
