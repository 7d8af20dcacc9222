# What the cases under Wine share, sourced by them after lib.sh. The
# Windows programs run as on a Linux desktop: the host's root, shared
# read-only over 9p with a tmpfs over it for what Wine writes, is their root;
# the host's Wine, in the prefix made on the host, reaches the gadgets
# through WinMM, Wine's ALSA driver and the kernel's sequencer (snd-seq-midi,
# loaded with an output buffer larger than any message). Under Wine a
# gadget's host side is named after its sequencer port.
. /korvex/host.sh
WINE_ROOT=/wine
WINE_NAME="USB Audio Device MIDI 1"
TITLE="Korvex System Ver 1.12 Updater"

# Mounts that root once, for every case after, with a /proc, /sys and /dev of
# its own and the machine's /tmp (the cases' files, Z:/tmp to the programs),
# and the host's work tree where it was, also when that is under /tmp.
# One X server and one Wine server serve every case: a server that quits
# between two programs can take down the next one as it starts, and a Wine
# desktop started without a display opens no window later.
wine_root() {
  [ ! -d "$WINE_ROOT/proc/self" ] || return 0
  mkdir -p /host /rw "$WINE_ROOT"
  mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose host /host
  mount -t tmpfs rw /rw
  mkdir -p /rw/upper /rw/work
  mount -t overlay -o lowerdir=/host,upperdir=/rw/upper,workdir=/rw/work overlay "$WINE_ROOT"
  mount -t proc proc "$WINE_ROOT/proc"
  mount -t sysfs sys "$WINE_ROOT/sys"
  mkdir -p /dev/shm
  mount -t tmpfs shm /dev/shm
  mount -o rbind /dev "$WINE_ROOT/dev"
  mkdir -p /tree
  mount -o bind "$WINE_ROOT$HOST_TREE" /tree
  mount -o bind /tmp "$WINE_ROOT/tmp"
  mkdir -p "$WINE_ROOT$HOST_TREE"
  mount -o bind /tree "$WINE_ROOT$HOST_TREE"
  in_root Xvfb :1 -nolisten tcp -screen 0 1024x768x24 > /tmp/xvfb.log 2>&1 &
  wait_for 30 [ -S /tmp/.X11-unix/X1 ] || fail "Xvfb did not start: $(cat /tmp/xvfb.log)"
  in_root wineserver -p
}

# Runs a program of the host's there as root, in an environment of its own.
in_root() {
  chroot "$WINE_ROOT" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root DISPLAY=:1 \
    WINEPREFIX="$WINE_PREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "$@"
}

# Runs the Windows program $1 (its path in the cross build) under Wine.
# Wine 8.0 ends most processes that used WinMM's MIDI with a segmentation
# fault (status 139) in place of the status they exit with, as the thread of
# its ALSA driver is ended: 139 counts as 0 here, and the texts and the flash
# judge.
wine_run() {
  local program=$1 status=0
  shift
  in_root wine "$WINDOWS_BUILD/$program" "$@" || status=$?
  [ "$status" -ne 139 ] || status=0
  return "$status"
}

updater_exe() { wine_run tools/korvex-update/korvex-update.exe "$@"; }
probe() { wine_run tests/win32/korvex-window-probe.exe "$@"; }

# The ids of the gadget's MIDI IN and MIDI OUT ports under Wine, as
# korvex-update.exe --list shows them (its lines end in CR LF, as on Windows).
wine_ids() {
  updater_exe --list | tr -d '\r' | sed -n "s/^    \([0-9]*\) \"$WINE_NAME\"\$/\1/p"
}
