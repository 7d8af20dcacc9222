#!/usr/bin/env bash
# Takes the pictures in docs/ from the real programs under Xvfb: the Qt
# dialog idle and during an update, each with a firmware file given, and
# with the error box of a Korvex not in its Version-up mode, and the native
# Windows dialog under Wine once an update of the same file has completed.
# Run it by hand after a change to the dialogs; CI does not.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
docs=$root/docs
title="Korvex System Ver 1.12 Updater"

scripts/setup.sh xvfb xdotool imagemagick x11-apps
scripts/build.sh
[ -x build-windows-package/bin/korvex-updater.exe ] || scripts/windows-package.sh

source scripts/own-display.sh
source scripts/wait.sh
# The programs' instance numbers apart from any other copies.
export XDG_RUNTIME_DIR=$work
# A firmware file of the image's size, the same bytes every time, so that
# the pictures show the same name and SHA-256.
firmware=$work/korvex-system.bin
head -c 327680 /dev/zero | tr '\0' '\125' > "$firmware"

# Window $1 as PNG $2, from the screen (Wine's caption is drawn outside the
# window's own contents).
picture() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xwd -root | convert xwd:- -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
  echo "$2"
}
# Window $1 with the box $2 over it, as PNG $3. Each from its own contents:
# Qt draws the box in a visual of its own, which the screen shows black
# where no compositor runs.
picture_with_box() {
  local X Y WIDTH HEIGHT SCREEN WINDOW dialog_x dialog_y
  eval "$(xdotool getwindowgeometry --shell "$1")"
  dialog_x=$X dialog_y=$Y
  eval "$(xdotool getwindowgeometry --shell "$2")"
  import -window "$1" "$work/dialog.png"
  # Framed, since no window manager frames it.
  import -window "$2" "$work/box.png"
  convert "$work/dialog.png" \( "$work/box.png" -bordercolor '#707070' -border 1 \) -geometry "+$((X - dialog_x - 1))+$((Y - dialog_y - 1))" \
    -composite "$3"
  echo "$3"
}
# Enter in window $1, as the owner presses it (Wine takes no synthetic keys).
press_enter() {
  xdotool windowfocus --sync "$1"
  xdotool key Return
}

echo "== the Qt dialog"
# Paced, the update takes about 2.5 s, long enough to be caught halfway.
build/ui/korvex-updater --simulate --paced --firmware "$firmware" &
qt_pid=$!
dialog=$(window_named "$title")
sleep 1 # let it paint
picture "$dialog" "$docs/qt-dialog-idle.png"
press_enter "$dialog"
sleep 1.2
picture "$dialog" "$docs/qt-dialog-updating.png"
sleep 3
kill "$qt_pid"
wait "$qt_pid" || true

# A Korvex not in its Version-up mode (korvex-sim on a pty): the box says
# so, and under it what was left and what to do.
build/tools/korvex-sim/korvex-sim --not-update-mode > "$work/sim.txt" &
sim_pid=$!
pty_printed() { [ -s "$work/sim.txt" ]; }
within 60 pty_printed
build/ui/korvex-updater --port "$(head -1 "$work/sim.txt")" --firmware "$firmware" &
qt_pid=$!
dialog=$(window_named "$title")
press_enter "$dialog"
box=$(window_named Error)
sleep 2
picture_with_box "$dialog" "$box" "$docs/qt-dialog-error.png"
kill "$qt_pid" "$sim_pid"
wait "$qt_pid" "$sim_pid" || true

echo "== the Windows dialog under Wine"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i > /dev/null 2>&1 || true
wineserver -w
# Wine draws the caption itself (there is no window manager to draw it, so
# it stayed black), with the glyphs of its own Marlett font.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f > /dev/null 2>&1
cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
wine build-windows-package/bin/korvex-updater.exe --simulate --firmware "Z:$firmware" > /dev/null 2>&1 &
dialog=$(window_named "$title")
sleep 1
press_enter "$dialog"
sleep 5
picture "$dialog" "$docs/windows-dialog.png"
