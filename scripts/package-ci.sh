#!/usr/bin/env bash
# The Debian packages as an owner meets them: builds korvex-update and
# korvex-updater, checks them with lintian (pedantic tags included: none may
# show), checks that korvex-update needs no Qt and neither package needs the
# other, checks the dialog's desktop entry, icons and AppStream data, then
# installs each package on its own with apt-get, runs what it holds from
# there, and purges it again, checking that nothing is left behind. Run as
# root (CI).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build-essential debhelper dpkg-dev lintian man-db desktop-file-utils appstream \
  xvfb xdotool
packages=(korvex-update korvex-updater)
for package in "${packages[@]}"; do
  if dpkg -s "$package" > /dev/null 2>&1; then
    echo "$package is installed already: this check installs and removes it itself" >&2
    exit 1
  fi
done

echo "== build"
scripts/package.sh
deb_of() { ls build-deb/"$1"_*.deb; }

echo "== lintian"
lintian --pedantic --display-info --fail-on error,warning,info,pedantic build-deb/*.deb

echo "== what the packages depend on"
depends_of() { dpkg-deb -f "$(deb_of "$1")" Depends; }
echo "korvex-update: $(depends_of korvex-update)"
echo "korvex-updater: $(depends_of korvex-updater)"
depends_of korvex-update | grep -qi qt && { echo "FAILED: korvex-update depends on Qt" >&2; exit 1; }
depends_of korvex-updater | grep -qw korvex-update &&
  { echo "FAILED: korvex-updater depends on korvex-update" >&2; exit 1; }

# A display, and a folder that goes with it when the script ends.
source scripts/own-display.sh
source scripts/wait.sh
sim_pid=
# A check that fails leaves no package of its own installed, so that the
# next run can install it again.
installed=
trap '[ -z "$sim_pid" ] || kill "$sim_pid" 2> /dev/null
[ -z "$installed" ] || apt-get purge -y -qq -o DPkg::Lock::Timeout=300 "$installed" > /dev/null
own_display_cleanup' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

echo "== desktop entry and AppStream data"
tree=$work/tree
dpkg-deb -x "$(deb_of korvex-updater)" "$tree"
desktop-file-validate "$tree"/usr/share/applications/*.desktop
# Each icon is a PNG of the size its folder names (width and height from the
# PNG's header).
for icon in "$tree"/usr/share/icons/hicolor/*/apps/*.png; do
  size=$(basename "$(dirname "$(dirname "$icon")")")
  read -r width height < <(od -An -tu1 -j16 -N8 "$icon" |
    awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
  [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] && [ "${width}x$height" = "$size" ] ||
    { echo "${icon#"$tree"}: not a ${size} PNG"; exit 1; }
done
# Beside them the scalable one, an SVG drawn on the PNGs' 48-unit grid.
svg=$tree/usr/share/icons/hicolor/scalable/apps/korvex-updater.svg
grep -q '<svg [^>]*viewBox="0 0 48 48"' "$svg" || { echo "${svg#"$tree"}: not the scalable icon"; exit 1; }
appstreamcli validate-tree --no-net "$tree"

# The installed programs' lock files apart from any other run's.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

install_alone() { # package
  local package=$1 other
  echo "== $package: install"
  installed=$package
  # Images that keep manual pages out (path-exclude) would hide a missing page.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 \
    -o DPkg::Options::=--path-include=/usr/share/man/man1/korvex-* "./$(deb_of "$package")" > /dev/null
  for other in "${packages[@]}"; do
    if [ "$other" != "$package" ] && dpkg -s "$other" > /dev/null 2>&1; then
      fail "installing $package installed $other too"
    fi
  done
}

purge() { # package
  local package=$1 files path left=0
  echo "== $package: remove"
  files=$(dpkg -L "$package")
  apt-get purge -y -qq -o DPkg::Lock::Timeout=300 "$package" > /dev/null
  installed=
  while IFS= read -r path; do
    if [ -f "$path" ] || [ -L "$path" ]; then
      echo "left behind: $path"
      left=1
    fi
  done <<< "$files"
  if dpkg -s "$package" > /dev/null 2>&1; then
    echo "$package is still installed"
    left=1
  fi
  [ "$left" -eq 0 ]
}

install_alone korvex-update
[ "$(command -v korvex-update)" = /usr/bin/korvex-update ] || fail "korvex-update is not /usr/bin/korvex-update"
korvex-update --version | head -1
man -w korvex-update korvex-sim > /dev/null
[ "$(korvex-update --simulate | tail -1)" = "Version update completed." ] || fail "korvex-update --simulate"
# The manual page's example: korvex-sim, which stays off the search path,
# on a pseudo-terminal, and an update over it from a firmware file, which
# ends up in korvex-sim's flash byte for byte.
sim=/usr/libexec/korvex-updater/korvex-sim
if command -v korvex-sim > /dev/null; then fail "korvex-sim is on the search path"; fi
head -c 327680 /dev/urandom > "$work/firmware.bin"
"$sim" --flash-out "$work/flash.bin" > "$work/sim.txt" &
sim_pid=$!
pty_printed() { [ -s "$work/sim.txt" ]; }
within 60 pty_printed || fail "$sim printed no pty"
[ "$(korvex-update --firmware "$work/firmware.bin" --port "$(head -1 "$work/sim.txt")" --yes | tail -1)" = \
  "Version update completed." ] || fail "korvex-update --firmware over $sim's pty"
kill "$sim_pid"
wait "$sim_pid" || true
sim_pid=
cmp "$work/firmware.bin" "$work/flash.bin" || fail "korvex-sim's flash is not the firmware file"
purge korvex-update

install_alone korvex-updater
[ "$(command -v korvex-updater)" = /usr/bin/korvex-updater ] || fail "korvex-updater is not /usr/bin/korvex-updater"
korvex-updater --version | head -1
man -w korvex-updater > /dev/null
# The dialog opens on the display with the platform plugin the package
# depends on, and Escape closes it.
korvex-updater --simulate &
dialog_pid=$!
id=$(window_named "Korvex System Ver 1.12 Updater")
[ -n "$id" ] || fail "the dialog did not open"
xdotool windowfocus --sync "$id" key Escape
dialog_ended() { ! kill -0 "$dialog_pid" 2> /dev/null; }
within 60 dialog_ended || fail "Escape did not close the dialog"
wait "$dialog_pid"
# As an owner updates from the menu: the dialog on korvex-sim's pty (the
# other package's korvex-sim, unpacked beside, not installed), the firmware
# file chosen with Firmware file... in the file chooser, then Execute; the
# file ends up in korvex-sim's flash byte for byte. Keys only: Shift+Tab
# goes from Execute to Firmware file...; a file taken gives Execute the
# focus.
dpkg-deb -x "$(deb_of korvex-update)" "$work/update-tree"
rm -f "$work/flash.bin" "$work/sim.txt"
"$work/update-tree$sim" --flash-out "$work/flash.bin" > "$work/sim.txt" &
sim_pid=$!
within 60 pty_printed || fail "$sim printed no pty"
pty=$(head -1 "$work/sim.txt")
korvex-updater --port "$pty" &
dialog_pid=$!
id=$(window_named "Korvex System Ver 1.12 Updater")
[ -n "$id" ] || fail "the dialog did not open on $sim's pty"
xdotool windowfocus --sync "$id" key shift+Tab space
chooser_shown() { [ -n "$(xdotool search --onlyvisible --name '^Choose the firmware file$')" ]; }
chooser_gone() { ! chooser_shown; }
choose_file() {
  local chooser
  chooser=$(window_named "Choose the firmware file")
  [ -n "$chooser" ] || fail "Firmware file... opened no file chooser"
  xdotool windowfocus --sync "$chooser" type "$work/firmware.bin"
  xdotool key Return
  within 60 chooser_gone || fail "the file chooser did not take $work/firmware.bin"
}
# Keys that reach the dialog as the chooser closes, before the dialog takes
# keys again, are lost. So each key is known by what it did: space on
# Execute opens the update's input, the pty (or, once the update is over,
# has filled korvex-sim's flash); a space on Firmware file... (the file was
# not taken) opens the chooser again; a space that did neither is sent
# again.
input_open() { ls -l "/proc/$dialog_pid/fd" 2> /dev/null | grep -q " -> $pty\$"; }
flash_written() { [ -s "$work/flash.bin" ]; }
started() { input_open || flash_written; }
pressed() { started || chooser_shown; }
for ((try = 1; try <= 5; try++)); do
  choose_file
  for ((press = 1; press <= 10; press++)); do
    xdotool windowfocus --sync "$id" key space
    within 10 pressed && break
  done
  started && break
done
started || fail "Execute on the dialog did not start the update"
within 120 flash_written || fail "the dialog's update of $sim's pty did not finish"
cmp "$work/firmware.bin" "$work/flash.bin" || fail "korvex-sim's flash is not the file chosen in the dialog"
xdotool windowfocus --sync "$id" key Escape
within 60 dialog_ended || fail "Escape did not close the dialog after the update"
wait "$dialog_pid"
kill "$sim_pid"
wait "$sim_pid" || true
sim_pid=
purge korvex-updater
echo "each package installed, ran and was removed cleanly"
