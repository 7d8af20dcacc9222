# korvex-update --all: the four gadgets' host ports are paired by their
# system devices, all asked at once and updated side by side, each by a
# copy of its own; the gadgets' own sides, which korvex-sim holds, are
# listed as skipped; every flash equals the image.
for k in 1 2 3 4; do
  plug "$k"
  start_sim "$k"
done
korvex-update --all --yes --firmware "$IMAGE" > /tmp/out 2> /tmp/err ||
  fail "exit $?: $(grep -v 'Data transmit' /tmp/out) $(cat /tmp/err)"
for k in 1 2 3 4; do
  grep -qE "  $(host_port "$k") +0x53 +update\$" /tmp/out ||
    fail "gadget $k is not listed as a Korvex: $(grep -v 'Data transmit' /tmp/out)"
  grep -qE "  hw:$((20 + k)),0,0 +- +skip: " /tmp/out ||
    fail "gadget $k's own side is not listed as skipped: $(grep -v 'Data transmit' /tmp/out)"
  flash_exact "$k" || fail "device $k: the flash differs from the image"
done
note "$(grep -m1 "hw:21,0,0" /tmp/out)"
grep -q "^4 of 4 Korvex devices completed, 0 failed" /tmp/out ||
  fail "no summary: $(grep -v 'Data transmit' /tmp/out)"
