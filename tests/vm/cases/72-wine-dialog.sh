# Under Wine and X, the dialog: its ports picked in its lists by name, as a
# user would, Enter runs a whole update; the flash then equals the image.
. /korvex/wine.sh
wine_root
plug 1
start_sim 1
spawn wine_run win32/korvex-updater.exe --firmware "Z:$HOST_IMAGE" > /tmp/dialog.log 2>&1
probe wait "$TITLE" 60000 || fail "the dialog did not open: $(cat /tmp/dialog.log)"
probe pick "$TITLE" 1000 "$WINE_NAME" || fail "no MIDI IN entry \"$WINE_NAME\""
probe pick "$TITLE" 1001 "$WINE_NAME" || fail "no MIDI OUT entry \"$WINE_NAME\""
probe enter "$TITLE"
probe wait-text "$TITLE" 1003 "Version update completed." 120000 > /tmp/probe 2>&1 ||
  fail "$(cat /tmp/probe)"
flash_exact 1 || fail "the flash differs from the image"
probe close "$TITLE"
probe gone "$TITLE" 20000 || fail "the dialog did not close"
