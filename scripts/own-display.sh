# Sourced by the scripts that open windows: a folder of their own ($work),
# an Xvfb display of their own (whatever else runs on the machine), and, on
# exit, the end of what they started there (the display, a Wine server of
# $WINEPREFIX) and of the folder.
work=$(mktemp -d)
xvfb_pid=
own_display_cleanup() {
  [ -z "${WINEPREFIX:-}" ] || wineserver -k 2> /dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2> /dev/null || true
  rm -rf "$work"
}
trap own_display_cleanup EXIT
# Xvfb picks a free display itself: a number of our own choosing may be
# taken by another run, whose server our windows would then use, and lose
# when that run ends. Up to 60 s for it to start on a loaded machine.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for ((i = 0; i < 600; i++)); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2> /dev/null || break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$(head -1 "$work/display")

# The first visible window named exactly $1 (waits up to 60 s for it).
window_named() { timeout 60 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1; }
