# korvex-update's two steps, as --all's copies take them, 50 times on one
# device: --identify --json, then the update on the same port. A reply the
# kernel drops shows as a step that times out; a block whose end it
# replaces, as a transfer that stops.
plug 1
start_sim 1
pairs=50 failed=0 start=$(now_ms) i=1
while [ "$i" -le "$pairs" ]; do
  two_step 1 "pair $i" || failed=$((failed + 1))
  i=$((i + 1))
done
note "two-step: $failed of $pairs pairs failed, $(($(now_ms) - start)) ms"
[ "$failed" -eq 0 ] || fail "$failed of $pairs pairs failed"
