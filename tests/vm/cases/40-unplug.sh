# Unplugged at the identity request, the erase, a block being sent, the
# middle of a block's bytes and the finish: korvex-update ends with exit 4 within 1 s, saying which port went
# away and what was left; the device is gone from --list; plugged in again,
# a new update completes.
unplug_at() {
  local stage=$1 sent=$2 left=$3 start end ms status
  shift 3
  plug 1
  start_sim 1 "$@"
  rm -f /tmp/trace
  spawn korvex-update --yes --firmware "$IMAGE" --trace /tmp/trace > /tmp/out 2> /tmp/err
  local updater=$spawned limit=3000
  # The message is on its way once its line is in the trace; a count of
  # bytes means: once the device has received that many.
  case $sent in
    *bytes) until [ "$(gadget_rx 1)" -ge "${sent%bytes}" ]; do
        limit=$((limit - 1))
        [ "$limit" -gt 0 ] || fail "$stage: $sent not received after 30 s"
      done ;;
    *) until [ "$(cat /tmp/trace 2> /dev/null | grep -c ' OUT ')" -ge "$sent" ]; do
        limit=$((limit - 1))
        [ "$limit" -gt 0 ] || fail "$stage: message $sent not sent after 30 s"
        sleep 0.01
      done ;;
  esac
  start=$(now_ms)
  unplug 1
  status=0
  wait "$updater" || status=$?
  end=$(now_ms)
  ms=$((end - start))
  note "unplugged at $stage: exit $status after $ms ms$(grep -o 'sending .*' /tmp/err | sed 's/^/: /')"
  [ "$status" -eq 4 ] || fail "$stage: exit $status, not 4: $(cat /tmp/err)"
  [ "$ms" -lt 1000 ] || fail "$stage: noticed after $ms ms"
  grep -q "^korvex-update: the port USB Audio Device went away" /tmp/err || fail "$stage: $(cat /tmp/err)"
  grep -q "next: .*$left" /tmp/err || fail "$stage: does not say \"$left\": $(cat /tmp/err)"
  stop_sim 1
  korvex-update --list > /tmp/list
  ! grep -q "USB Audio Device" /tmp/list || fail "$stage: still listed: $(cat /tmp/list)"
}
unplug_at "the identity request" 1 "then run the update again" --silent identity
unplug_at "the erase" 2 "flash is partly written" --silent erase
unplug_at "block 14" 17 "flash is partly written"
# As block 20's first bytes arrive (the identity request and the erase are
# 6 bytes each, a block 10,551): bytes still wait in the kernel's buffer.
unplug_at "the start of block 20" $((12 + 19 * 10551 + 1))bytes "flash is partly written"
unplug_at "the finish" 39 "run the update again" --silent finish
plug 1
start_sim 1
korvex-update --yes --firmware "$IMAGE" > /tmp/out 2>&1 || fail "after replugging: exit $?: $(grep -v '^Data transmit' /tmp/out)"
flash_exact 1 || fail "after replugging: the flash differs from the image"
