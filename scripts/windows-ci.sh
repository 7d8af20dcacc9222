#!/usr/bin/env bash
# The Windows programs on Linux: cross-builds korvex-updater.exe,
# korvex-update.exe and the unit tests with MinGW-w64, runs the tests under
# Wine, checks korvex-update.exe's texts, then a smoke run of the native
# dialog under Wine and Xvfb, with screenshots into the build tree
# (build-windows-ci/screenshots/). Pass/fail comes from
# korvex-window-probe.exe, which reads and drives the windows from inside
# Wine; a failed check shows what was there instead.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-build.sh
build=$windows_build

scripts/setup.sh --with-recommends "${windows_packages[@]}" icoutils imagemagick x11-apps
# The tests that make windows need a display too.
source scripts/own-display.sh
source scripts/own-wine.sh

echo "== cross build, unit tests under Wine"
scripts/test.sh "$build" "${windows_cmake[@]}"

echo "== smoke run under Wine and Xvfb"
probe() { wine "$build/tests/win32/korvex-window-probe.exe" "$@"; }
updater=$build/win32/korvex-updater.exe
title="Korvex System Ver 1.12 Updater"
about="About Dravik/Solenne Updater"
shots=$build/screenshots
mkdir -p "$shots"
passes=0
failures=0
# What was there instead: the windows, what each copy of the dialog has
# printed, and korvex-update.exe's last run.
explain() {
  echo "   the windows:"
  probe list - 2>&1 | tr -d '\r' | sed 's/^/     /'
  local log
  for log in "$work"/first.log "$work"/second.log; do
    [ -s "$log" ] || continue
    echo "   $(basename "$log" .log) copy's output:"
    tr -d '\r' < "$log" | sed 's/^/     /'
  done
  if [ -f "$work/run.txt" ]; then
    cat "$work/run.txt"
  fi
}
check() { # description, command...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
    passes=$((passes + 1))
  else
    echo "FAILED: $what"
    explain
    failures=$((failures + 1))
  fi
}
# The probe's answer must be the expected value.
answer_is() { # expected, probe arguments...
  local expected=$1 got
  shift
  got=$(probe "$@" | tr -d '\r')
  [ "$got" = "$expected" ] && return 0
  echo "   expected \"$expected\", got \"$got\""
  return 1
}
# The screen's part that a window covers, as PNG.
screenshot() { # title, file
  local x y w h
  read -r x y w h < <(probe rect "$1" | tr -d '\r')
  sleep 1 # let the window paint
  xwd -root -display "$DISPLAY" | convert xwd:- -crop "${w}x${h}+${x}+${y}" +repage "$2"
}

# korvex-update.exe speaks of Windows: its help, hints and errors name
# WinMM's ports by id and name, never a path, a signal or a manual page.
update=$build/tools/korvex-update/korvex-update.exe
# Runs it and prints its standard output; its standard error stays in
# $work/run.err.
update_exe() {
  local status=0
  kept_run "$update" "$@" || status=$?
  tr -d '\r' < "$work/run.out"
  return "$status"
}
help=$(update_exe --help) || true
check "korvex-update.exe --help fits 80 columns" test -z "$(awk 'length > 80' <<< "$help")"
check "and names no POSIX port, signal, stty or manual page, but the readme" \
  eval '! grep -E "hw:|/dev|pty|stty|SIG|korvex-update\(1\)" <<< "$help" && grep -q README.txt <<< "$help"'
check "and no exit status 11: named mutexes need no folder for the instance locks" \
  eval '! grep -qE "^  11 " <<< "$help" && grep -qE "^  12 " <<< "$help"'
list=$(update_exe --list) || true
check "--list without ports tells of Windows, not of the audio group" \
  eval '! grep -E "audio|sudo|--port" <<< "$list" && grep -q Windows <<< "$list"'
status=0
update_exe --port COM1 --yes > /dev/null || status=$?
check "--port COM1 is wrong usage that names Windows' MIDI devices" \
  eval '[ "$status" -eq 2 ] && grep -q "no such port: COM1 (ports are Windows'"'"' MIDI devices" "$work/run.err"'
# The dialog's checks show no run of korvex-update.exe.
rm "$work/run.txt"

# The dialog's help offers no ports by path, which Windows does not have.
dialog_help=$(wine "$updater" --help 2> /dev/null | tr -d '\r')
check "korvex-updater.exe --help fits 80 columns" test -z "$(awk 'length > 80' <<< "$dialog_help")"
check "and offers no --port PATH, no pty and no path, but --firmware" \
  eval '! grep -E -- "--port|-p |pty|path|korvex-sim" <<< "$dialog_help" && grep -q -- "--firmware FILE" <<< "$dialog_help"'
status=0
wine "$updater" --port COM1 > /dev/null 2>&1 &
dialog_pid=$!
check "korvex-updater.exe --port COM1 is refused in a box" probe wait korvex-updater 60000
box_text=$(probe text korvex-updater 65535 | tr -d '\r' | head -1)
check "that says \"korvex-updater: unknown option --port\" ($box_text)" \
  test "$box_text" = "korvex-updater: unknown option --port"
probe close korvex-updater || true
wait "$dialog_pid" || status=$?
check "and ends with the status of wrong usage ($status)" test "$status" -eq 2

wine "$updater" --simulate > "$work/first.log" 2>&1 &
first_pid=$!
check "the dialog opens with the caption \"$title\"" probe wait "$title" 60000
check "the simulated Korvex is preselected" answer_is 1 count "$title" 1000
probe enter "$title"
check "Enter runs a whole update" probe wait-text "$title" 1003 "Version update completed." 120000
screenshot "$title" "$shots/windows-dialog.png"
probe about "$title"
check "the About box opens" probe wait "$about" 10000
check "the About box shows the plain title" answer_is "$title" text "$about" 1003
# The box lies inside the main dialog, where Wine on Xvfb leaves the root
# window's copy of it black; its own X window holds what it painted.
sleep 1
xwd -name "$about" -display "$DISPLAY" | convert xwd:- "$shots/windows-about.png" \
  || echo "note: no picture of the About box"
probe close "$about"
check "the About box closes" probe gone "$about" 10000
probe f1 "$title"
check "F1 opens the About box" probe wait "$about" 10000
version_line=$(probe text "$about" 1006 | tr -d '\r' || true)
check "the About box names the version and the image ($version_line)" \
  test "${version_line#Version }" != "$version_line"
probe close "$about"
check "the About box closes again" probe gone "$about" 10000
# The About item from each control's context menu (the status line's own
# menu, 1003, ends with it too) and the dialog's.
for control in 0 1000 1001 1002 1003 1004 1 2; do
  probe context-last "$title" "$control" 10000 || true
  check "the context menu of control $control opens the About box" probe wait "$about" 10000
  probe close "$about" || true
  probe gone "$about" 10000 || true
done

# Wine has no MIDI devices here: the second copy's lists stay empty.
wine "$updater" > "$work/second.log" 2>&1 &
second_pid=$!
check "a second copy's caption ends in \" (2)\"" probe wait "$title (2)" 60000
check "its MIDI IN list is empty" answer_is 0 count "$title (2)" 1000
check "its MIDI OUT list is empty" answer_is 0 count "$title (2)" 1001
read -r first_x first_y _ < <(probe rect "$title" | tr -d '\r')
read -r second_x second_y _ < <(probe rect "$title (2)" | tr -d '\r')
check "the second copy opens one step right of and below the first" \
  test "$((second_x - first_x)) $((second_y - first_y))" = "24 24"
probe enter "$title (2)"
check "Execute reports \"Can't open MIDI In device.\"" \
  probe error-box "Can't open MIDI In device." 20000
probe close "$title (2)"
check "the second copy ends" probe gone "$title (2)" 20000
probe close "$title"
check "the first copy ends" probe gone "$title" 20000
wait "$first_pid" "$second_pid" || true

# --all runs in the one process on Windows too (tests/cli/all_run_test.cpp
# updates simulated Korvexes with it above); with no MIDI device it says so.
all_finds_none() {
  local status=0
  update_exe --all --yes > /dev/null || status=$?
  [ "$status" -eq 19 ] &&
    cat "$work/run.out" "$work/run.err" | grep -q "no Korvex found: no MIDI device to look at"
}
check "korvex-update.exe --all finds no Korvex where there is no MIDI device" all_finds_none
echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
