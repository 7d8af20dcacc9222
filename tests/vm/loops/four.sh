# Four devices, each taking the two steps at the same time as the others,
# 50 rounds: the kernel serves four inputs opening and four outputs sending
# blocks at once.
for k in 1 2 3 4; do
  plug "$k"
  start_sim "$k"
done
rounds=50 failed=0 start=$(now_ms) i=1
while [ "$i" -le "$rounds" ]; do
  for k in 1 2 3 4; do
    two_step "$k" "round $i" &
    echo "$!" > "/tmp/pair$k"
  done
  for k in 1 2 3 4; do
    wait "$(cat "/tmp/pair$k")" || failed=$((failed + 1))
  done
  i=$((i + 1))
done
note "four at once: $failed of $((4 * rounds)) pairs failed, $(($(now_ms) - start)) ms"
[ "$failed" -eq 0 ] || fail "$failed of $((4 * rounds)) pairs failed"
