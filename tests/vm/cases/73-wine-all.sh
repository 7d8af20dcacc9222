# Under Wine, korvex-update.exe --all: the four gadgets' host sides ("USB
# Audio Device MIDI 1", then "(2)", "(3)", "(4)") answer as Korvex devices
# and are updated side by side, each device's ports opened on a thread of
# its own, all at once; their own sides, which korvex-sim holds, cannot be
# opened and are skipped; every flash equals the image.
. /korvex/wine.sh
wine_root
for k in 1 2 3 4; do
  plug "$k"
  start_sim "$k"
done
updater_exe --all --yes --firmware "Z:$HOST_IMAGE" > /tmp/out.crlf 2> /tmp/err ||
  fail "exit $?: $(cat /tmp/out.crlf /tmp/err)"
tr -d '\r' < /tmp/out.crlf | grep -v 'Data transmit' > /tmp/out
[ "$(grep -cE "^  $WINE_NAME( \([234]\))? +0x53 +update\$" /tmp/out)" -eq 4 ] ||
  fail "the four host sides are not listed as Korvex devices: $(cat /tmp/out /tmp/err)"
[ "$(grep -cE "^  f_midi - f_midi( \([234]\))? +- +skip: Can't open MIDI In device\.\$" /tmp/out)" -eq 4 ] ||
  fail "the gadgets' own sides are not listed as skipped: $(cat /tmp/out /tmp/err)"
for k in 1 2 3 4; do
  flash_exact "$k" || fail "device $k: the flash differs from the image: $(cat /tmp/out /tmp/err)"
done
grep -q "^4 of 4 Korvex devices completed, 0 failed" /tmp/out || fail "no summary: $(cat /tmp/out /tmp/err)"
