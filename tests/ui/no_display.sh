#!/usr/bin/env bash
# korvex-updater where no display can be opened: one line that says so and
# points to korvex-update, exit status 1, for each way there is none.
# Usage: no_display.sh KORVEX-UPDATER
set -uo pipefail
updater=$1
expected="korvex-updater: needs a display, and none could be opened; try korvex-update"
failures=0
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
while IFS='|' read -r what display platform; do
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ${display:+DISPLAY=$display} \
    ${platform:+QT_QPA_PLATFORM=$platform} "$updater" --simulate > /dev/null 2> "$errors"
  status=$?
  if [ "$status" -ne 1 ] || [ "$(cat "$errors")" != "$expected" ]; then
    echo "FAILED: $what: exit status $status, standard error:"
    sed 's/^/  /' "$errors"
    failures=$((failures + 1))
  fi
done << 'CASES'
no DISPLAY||
a DISPLAY with no server|/nonexistent/display:0|
the X11 platform asked for, no DISPLAY||xcb
CASES
[ "$failures" -eq 0 ]
