# What the cases share. Gadget K (1..4) is a USB-MIDI device named
# "USB Audio Device" on controller K; plugged in, the kernel's snd-usb-audio
# makes it a card on the host side, and its own side is the card 20+K, on
# which korvex-sim serves. A case is a file in cases/: it runs with `set -e`
# in a shell of its own, fails with `fail TEXT`, and may print `note: TEXT`
# lines for the run's output. What it started is ended after it.

GADGETS=/sys/kernel/config/usb_gadget
IMAGE=/korvex/image.bin
export XDG_RUNTIME_DIR=/tmp/xdg
mkdir -p "$XDG_RUNTIME_DIR"

now_ms() { awk '{ printf "%d", $1 * 1000 }' /proc/uptime; }
uptime_s() { cut -d' ' -f1 /proc/uptime; }

# Fails the case with the text, and what the kernel and the ports say.
fail() {
  echo "$*"
  [ ! -f /tmp/trace ] || { echo "trace:"; cut -c1-120 /tmp/trace | tail -6; }
  cat /tmp/sim*.err 2> /dev/null || true
  grep -H . /proc/asound/card*/midi0 2> /dev/null | grep -v ': *$' || true
  dmesg | tail -8
  # The case's output is shown from its end: the reason stands last too.
  echo "failed: $*"
  exit 1
}

note() { echo "note: $*"; }

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
  local limit=$(($1 * 10))
  shift
  while ! "$@" 2> /dev/null; do
    limit=$((limit - 1))
    [ "$limit" -gt 0 ] || return 1
    sleep 0.1
  done
}

make_gadgets() {
  local k g
  for k in 1 2 3 4; do
    g=$GADGETS/g$k
    mkdir -p "$g/strings/0x409" "$g/configs/c.1" "$g/functions/midi.usb0"
    echo 0x1d6b > "$g/idVendor"
    echo 0x0104 > "$g/idProduct"
    echo "Korvex test" > "$g/strings/0x409/manufacturer"
    echo "USB Audio Device" > "$g/strings/0x409/product"
    echo "$k" > "$g/strings/0x409/serialnumber"
    echo $((20 + k)) > "$g/functions/midi.usb0/index"
    echo "gadget$k" > "$g/functions/midi.usb0/id"
    ln -s "$g/functions/midi.usb0" "$g/configs/c.1/"
  done
}

# The host side's card of gadget K; nothing while it is not plugged in.
host_card() {
  local card
  for card in /sys/class/sound/card*; do
    case $(readlink -f "$card") in
      */dummy_hcd.$(($1 - 1))/*) echo "${card##*card}" ;;
    esac
  done
}

host_ready() {
  local card
  card=$(host_card "$1")
  [ -n "$card" ] && [ -c "/dev/snd/midiC${card}D0" ]
}

# Plugs gadget K in and waits until both its sides are there.
plug() {
  echo "dummy_udc.$(($1 - 1))" > "$GADGETS/g$1/UDC"
  wait_for 30 host_ready "$1" || fail "gadget $1: no host card after 30 s"
  wait_for 30 [ -c "/dev/snd/midiC$((20 + $1))D0" ] || fail "gadget $1: no gadget card"
}

# Unplugs gadget K, as pulling its cable.
unplug() { echo > "$GADGETS/g$1/UDC"; }

# The ALSA name of gadget K's port on the host side.
host_port() { echo "hw:$(host_card "$1"),0,0"; }

# Runs the command given in the background; its pid is in $spawned. The
# case's end ends it.
spawn() {
  "$@" &
  spawned=$!
  echo "$spawned" >> /tmp/pids
}

# Starts korvex-sim on gadget K's side with the options given; its flash
# goes to /tmp/flashK when an update finishes.
start_sim() {
  local k=$1
  shift
  rm -f "/tmp/flash$k"
  spawn korvex-sim --device "hw:$((20 + k)),0,0" --flash-out "/tmp/flash$k" "$@" \
    > "/tmp/sim$k.out" 2> "/tmp/sim$k.err"
  echo "$spawned" > "/tmp/sim$k.pids"
  wait_for 10 [ -s "/tmp/sim$k.out" ] || fail "korvex-sim $k is not serving: $(cat "/tmp/sim$k.err")"
}

# Ends gadget K's korvex-sim.
stop_sim() {
  local pid
  [ -f "/tmp/sim$1.pids" ] || return 0
  for pid in $(cat "/tmp/sim$1.pids"); do
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
  done
  rm -f "/tmp/sim$1.pids"
}

# True when gadget K's flash equals the image.
flash_exact() { [ -f "/tmp/flash$1" ] && cmp -s "/tmp/flash$1" "$IMAGE"; }

# Identifies gadget K with --identify --json, then updates it on the same
# port, as each copy of --all does; notes what failed, under the label, and
# returns 1 when a step failed or the flash differs from the image. A reply
# takes milliseconds: a lost one fails within 5 s, not the usual 30.
two_step() {
  local k=$1 port status=0
  port=$(host_port "$k")
  korvex-update --identify --json --time-limit 5000 --port "$port" > "/tmp/identify$k" 2>&1 ||
    status=$?
  if [ "$status" -ne 0 ]; then
    note "$2, device $k: --identify: exit $status: $(tail -1 "/tmp/identify$k")"
    return 1
  fi
  rm -f "/tmp/flash$k"
  korvex-update --yes --firmware "$IMAGE" --time-limit 5000 --port "$port" > "/tmp/update$k" 2>&1 ||
    status=$?
  if [ "$status" -ne 0 ]; then
    note "$2, device $k: update: exit $status: $(grep -v '^Data transmit' "/tmp/update$k" | tail -3 | tr '\n' ' ')"
    return 1
  fi
  flash_exact "$k" || { note "$2, device $k: the flash differs from the image"; return 1; }
}

# Bytes the device side of gadget K has received since its port was opened.
gadget_rx() {
  awk '/Rx bytes/ { print $4; exit }' "/proc/asound/card$((20 + $1))/midi0"
}

# Ends what the case started and unplugs every gadget; run as the case's
# shell exits, so that it can wait for its children.
end_case() {
  local pid k
  if [ -f /tmp/pids ]; then
    for pid in $(cat /tmp/pids); do
      kill "$pid" 2> /dev/null || true
      wait "$pid" 2> /dev/null || true
    done
  fi
  for k in 1 2 3 4; do
    [ -z "$(cat "$GADGETS/g$k/UDC")" ] || unplug "$k"
  done
  rm -f /tmp/pids /tmp/flash* /tmp/sim*
}
