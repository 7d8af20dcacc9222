# A whole update through the kernel's USB-MIDI driver, on the preselected
# ports; the device's flash then equals the image.
plug 1
start_sim 1
korvex-update --yes --firmware "$IMAGE" --trace /tmp/trace > /tmp/out 2>&1 || fail "exit $?: $(grep -v "^Data transmit" /tmp/out)"
grep -q "Version update completed." /tmp/out || fail "no completion: $(cat /tmp/out)"
flash_exact 1 || fail "the flash differs from the image"
