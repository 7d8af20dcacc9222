# Under Wine, a whole update with the ports given by id: WinMM, Wine's ALSA
# driver and snd-seq-midi to the kernel's USB-MIDI driver; the device's
# flash then equals the image.
. /korvex/wine.sh
wine_root
plug 1
start_sim 1
set -- $(wine_ids)
[ $# -eq 2 ] || fail "\"$WINE_NAME\" is not listed in both lists"
updater_exe --yes --firmware "Z:$HOST_IMAGE" --in "$1" --out "$2" --trace Z:/tmp/trace > /tmp/out 2>&1 ||
  fail "exit $?: $(grep -v "^Data transmit" /tmp/out)"
grep -q "Version update completed." /tmp/out || fail "no completion: $(grep -v "^Data transmit" /tmp/out)"
flash_exact 1 || fail "the flash differs from the image"
