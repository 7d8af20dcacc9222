# The same with a timing clock (F8) after every third byte inside the device's
# messages, as a device with its clock running sends them.
plug 1
start_sim 1 --realtime-every 3
korvex-update --yes --firmware "$IMAGE" --trace /tmp/trace > /tmp/out 2>&1 || fail "exit $?: $(grep -v "^Data transmit" /tmp/out)"
flash_exact 1 || fail "the flash differs from the image"
