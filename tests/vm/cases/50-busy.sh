# Another program holds the device's raw MIDI port: the update is refused at
# once, with the reason, and nothing reaches the device.
plug 1
start_sim 1
exec 3<> "/dev/snd/midiC$(host_card 1)D0"
start=$(now_ms)
status=0
korvex-update --yes --firmware "$IMAGE" --json > /tmp/out 2>&1 || status=$?
ms=$(($(now_ms) - start))
exec 3>&-
note "refused after $ms ms"
[ "$status" -eq 3 ] || fail "exit $status, not 3: $(cat /tmp/out)"
grep -q '"reason":"busy: another program holds it"' /tmp/out || fail "no reason: $(cat /tmp/out)"
# Far below the 30 s a silent device would take.
[ "$ms" -lt 10000 ] || fail "refused only after $ms ms"
[ "$(gadget_rx 1)" -eq 0 ] || fail "$(gadget_rx 1) bytes reached the device"
