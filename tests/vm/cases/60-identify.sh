# --identify against the USB device: the device's answer, accepted.
plug 1
start_sim 1
korvex-update --identify > /tmp/out 2>&1 || fail "exit $?: $(cat /tmp/out)"
grep -q "^model code: 0x53 (accepted)$" /tmp/out || fail "$(cat /tmp/out)"
[ ! -f /tmp/flash1 ] || fail "the flash was written"
