# Four identical devices: "USB Audio Device", then "(2)", "(3)", "(4)" in
# list order; four copies started together each preselect and update their
# own device, and every flash equals the image.
names="USB Audio Device|USB Audio Device (2)|USB Audio Device (3)|USB Audio Device (4)"
for k in 1 2 3 4; do
  plug "$k"
  start_sim "$k"
done
korvex-update --list > /tmp/list
cat /tmp/list
k=1
IFS='|'
for name in $names; do
  [ "$(grep -c "^  . [0-9]* \"$name\" ($(host_port "$k"))\$" /tmp/list)" -eq 2 ] ||
    fail "\"$name\" is not $(host_port "$k") in both lists"
  k=$((k + 1))
done
unset IFS
for k in 1 2 3 4; do
  spawn korvex-update --yes --firmware "$IMAGE" > "/tmp/out$k" 2>&1
  echo "$spawned" > "/tmp/updater$k"
done
for k in 1 2 3 4; do
  wait "$(cat "/tmp/updater$k")" || fail "copy $k: exit $?: $(grep -v '^Data transmit' "/tmp/out$k")"
done
for k in 1 2 3 4; do
  flash_exact "$k" || fail "device $k: the flash differs from the image"
done
