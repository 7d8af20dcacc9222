#!/usr/bin/env bash
# The Windows package, into build-windows-package/: a zip of the two static
# programs, korvex-updater.exe and korvex-update.exe, with their readme and
# licence, and an installer made with NSIS. Then the installer is tried under
# Wine: it installs, the programs run from the installed folder
# (korvex-update.exe a whole update against the simulated Korvex,
# korvex-updater.exe its dialog), and the uninstaller leaves nothing behind.
# KORVEX_FIRMWARE_IMAGE=/path/to/image.bin embeds that image; without it the
# cross build of scripts/windows-ci.sh serves when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$root/build-windows-package
image=${KORVEX_FIRMWARE_IMAGE:+$(realpath "$KORVEX_FIRMWARE_IMAGE")}
build=$root/build-windows-ci
[ -z "$image" ] && [ -f "$build/CMakeCache.txt" ] || build=$out/build

scripts/setup.sh g++-mingw-w64-x86-64 mingw-w64-tools icoutils imagemagick wine64 wine nsis zip xvfb xdotool
source scripts/publish.sh
mkdir -p "$out"
if [ "$build" = "$out/build" ]; then
  # Configured on every run: the image given, or none, is this run's.
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DKORVEX_BUILD_UI=OFF -DKORVEX_BUILD_ALSA=OFF -DKORVEX_BUILD_TESTS=OFF \
    -DKORVEX_FIRMWARE_IMAGE="$image" > "$out/build.log" 2>&1 \
    || { cat "$out/build.log"; exit 1; }
fi
cmake --build "$build" -j"$(nproc)" --target korvex-updater korvex-update >> "$out/build.log" 2>&1 \
  || { tail -60 "$out/build.log"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
bin=$out/bin
rm -rf "$bin"
mkdir -p "$bin"
cp "$build/win32/korvex-updater.exe" "$build/tools/korvex-update/korvex-update.exe" "$bin/"
x86_64-w64-mingw32-strip "$bin"/*.exe
# Texts with Windows line ends, as Notepad and the installer's licence page
# show them.
crlf() { sed 's/$/\r/'; }
render_template dist/windows/README.txt VERSION="$version" | crlf > "$bin/README.txt"
crlf < LICENSE > "$bin/LICENSE.txt"

zip_file=$out/korvex-updater-$version-windows-x64.zip
setup=$out/korvex-updater-$version-setup.exe
rm -f "$zip_file"
zip -q -j -X "$zip_file" "$bin/korvex-updater.exe" "$bin/korvex-update.exe" "$bin/README.txt" "$bin/LICENSE.txt"
maintainer=$(publish_value MAINTAINER)
makensis -V2 -DVERSION="$version" -DBIN="$bin" -DICON="$build/win32/korvex.ico" -DOUTFILE="$setup" \
  -DPUBLISHER="${maintainer% <*}" -DCONTACT="$(sed 's/.*<\(.*\)>$/\1/' <<< "$maintainer")" \
  -DHOMEPAGE="$(publish_value HOMEPAGE)" dist/windows/korvex-updater.nsi
ls "$zip_file" "$setup"

echo "== the installer under Wine"
source scripts/own-display.sh
source scripts/own-wine.sh
source scripts/wait.sh
folder="$WINEPREFIX/drive_c/Program Files/Korvex Updater"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KorvexUpdater'
failures=0
# Wine's own complaints (no sound here) go to a log, shown when a check fails.
log=$work/wine.log
# What a check found instead, when it says, goes to $found: shown under its
# failure.
found=$work/found.txt
# A step outside the checks that fails ends the run: it says which, with
# what it found and Wine's complaints.
stopped() { # line, command, status
  echo "FAILED: line $1: $2 (status $3)"
  [ ! -f "$found" ] || cat "$found"
  tail -40 "$log"
}
trap 'stopped "$LINENO" "$BASH_COMMAND" "$?"' ERR
check() { # description, command...
  local what=$1
  shift
  if "$@" 2>> "$log"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    [ ! -f "$found" ] || cat "$found"
    failures=$((failures + 1))
  fi
  rm -f "$found"
}
# A program's standard output, for a check that reads it: the run is kept in
# $found, shown when that check fails.
run() { # program, arguments...
  local status=0
  kept_run "$@" || status=$?
  cp "$work/run.txt" "$found"
  tr -d '\r' < "$work/run.out"
  return "$status"
}
absent() { [ ! -e "$1" ]; }
registered() { wine reg query "$key" /reg:64 > /dev/null 2>&1; }
unregistered() { ! registered; }

wine "$setup" /S 2>> "$log"
check "the installer puts both programs, the readme and the licence in Program Files" \
  test -f "$folder/korvex-updater.exe" -a -f "$folder/korvex-update.exe" -a -f "$folder/README.txt" \
  -a -f "$folder/LICENSE.txt" -a -f "$folder/uninstall.exe"
check "it registers its uninstaller" registered
publisher_value() { wine reg query "$key" /v "$1" /reg:64 2>> "$log" | tr -d '\r' | grep -F -q "$2"; }
check "with the home page and the publisher of dist/publish.conf" \
  eval 'publisher_value URLInfoAbout "$(publish_value HOMEPAGE)" && publisher_value Publisher "${maintainer% <*}"'
# A whole update against the simulated Korvex: it ends with status 0 and
# its last line says so. When it does not, all it wrote on both streams is
# shown, with its status.
completes() { # korvex-update.exe's further arguments...
  local status=0
  kept_run "$folder/korvex-update.exe" --simulate "$@" || status=$?
  [ "$status" -eq 0 ] && [ "$(tr -d '\r' < "$work/run.out" | tail -n 1)" = "Version update completed." ] &&
    return 0
  cp "$work/run.txt" "$found"
  return 1
}
check "korvex-update.exe runs a whole update from there" completes
image_line=$(run "$folder/korvex-update.exe" --version | sed -n 's/^image: \([^,]*\),.*/\1/p')
check "and carries the image given (${image:-the placeholder})" \
  test "$image_line" = "$(if [ -n "$image" ]; then basename "$image"; else echo placeholder; fi)"
# A firmware file given when it runs, as the readme says.
head -c 327680 /dev/urandom > "$work/firmware.bin"
# Its Windows name through Wine's drive Z:, the root, with no Wine process
# needed to tell it.
firmware="Z:$(printf '%s' "$work/firmware.bin" | tr / '\\')"
check "korvex-update.exe --firmware FILE updates from that file" completes --firmware "$firmware"
check "and --version names it with its SHA-256" \
  test "$(run "$folder/korvex-update.exe" --version --firmware "$firmware" | sed -n 's/.*, SHA-256 //p')" = \
  "$(sha256sum "$work/firmware.bin" | cut -d' ' -f1)"
check "korvex-updater.exe tells its version from there" \
  test "$(run "$folder/korvex-updater.exe" --version | head -n 1)" = "korvex-updater $version"
# The dialog opens from there, and Escape closes it.
dialog_opens() {
  local id
  wine "$folder/korvex-updater.exe" --simulate 2>> "$log" &
  dialog_pid=$!
  id=$(window_named "Korvex System Ver 1.12 Updater")
  [ -n "$id" ] || return 1
  xdotool windowfocus --sync "$id" key Escape
}
dialog_ended() { ! kill -0 "$dialog_pid" 2> /dev/null; }
check "korvex-updater.exe opens its dialog from there" dialog_opens
check "Escape closes it" within 120 dialog_ended
shortcut=$(find "$WINEPREFIX/drive_c" -name 'Korvex Updater.lnk' | head -n 1)
check "the Start menu has its entry" test -n "$shortcut"
# The uninstaller runs from a copy of itself and returns at once.
wine "$folder/uninstall.exe" /S 2>> "$log"
folder_goes() {
  within 120 absent "$folder" && return 0
  { echo "   still there:"; ls -la "$folder" | sed 's/^/     /'; } > "$found"
  return 1
}
check "the uninstaller removes the folder" folder_goes
check "and the Start menu entry" absent "$shortcut"
check "and its registration" within 120 unregistered
[ "$failures" -eq 0 ] || { tail -40 "$log"; exit 1; }
