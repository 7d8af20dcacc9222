#!/usr/bin/env bash
# The Linux path on a real kernel: Debian's kernel under QEMU (pure
# emulation, no KVM needed) presents USB-MIDI devices to its own
# snd-usb-audio through dummy_hcd and configfs gadgets, and the cases in
# tests/vm/cases run korvex-update against korvex-sim on the gadgets' side.
# The cases that source tests/vm/wine.sh run the Windows programs there,
# under the host's Wine over a read-only 9p share of the host's root: WinMM,
# Wine's ALSA driver, the kernel's sequencer and snd-seq-midi to the same
# devices.
# Prints one line per case; fails when a case fails or the machine does not
# come to its end.
#
#   scripts/vm-test.sh [CASE...]     (default: every case, in name order)
#
# A CASE is a name in tests/vm/cases, or a case file's path, such as the
# long loops in tests/vm/loops that are run by hand.
#
# It takes korvex-update and korvex-sim from build/, the Windows programs
# from the cross build of scripts/windows-ci.sh; what it makes lives in
# build-vm/: the test image, the kernel package's download, the initramfs,
# the Wine prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-vm
mkdir -p "$out"
source scripts/windows-build.sh

cases=()
if [ $# -gt 0 ]; then
  for name in "$@"; do
    case $name in
      */*) cases+=("$name") ;;
      *) cases+=("tests/vm/cases/$name.sh") ;;
    esac
  done
else
  cases=(tests/vm/cases/*.sh)
fi
# The cases under Wine are those that use what tests/vm/wine.sh gives.
wine=
if grep -qs '^\. /korvex/wine\.sh$' "${cases[@]}"; then wine=yes; fi

scripts/setup.sh qemu-system-x86 busybox-static cpio kmod
[ -z "$wine" ] || scripts/setup.sh --with-recommends "${windows_packages[@]}"

# The programs under test are the ones the build made (built again only
# when out of date); every update gets an image of our own with
# --firmware, since the placeholder updates no ALSA port.
scripts/build.sh --target korvex-update --target korvex-sim
[ -z "$wine" ] || scripts/build.sh "$windows_build" --target korvex-update --target korvex-updater \
  --target korvex-window-probe "${windows_cmake[@]}"
image=$out/vm-image.bin
if [ ! -f "$image" ]; then
  tr '\000-\377' '\200-\377\000-\177' < res/firmware-placeholder.bin > "$image.new"
  mv "$image.new" "$image"
fi

# The kernel: Debian's package, downloaded once and kept here.
kernel_pkg=$(apt-cache depends linux-image-amd64 2> /dev/null | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -1)
if [ -z "$kernel_pkg" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  kernel_pkg=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -1)
fi
kernel_deb=$(ls "$out"/cache/"$kernel_pkg"_*.deb 2> /dev/null | head -1 || true)
if [ -z "$kernel_deb" ]; then
  mkdir -p "$out/cache"
  (cd "$out/cache" && apt-get download -qq "$kernel_pkg" 2>&1 | grep -v "^W: Download is performed unsandboxed" || true)
  kernel_deb=$(ls "$out"/cache/"$kernel_pkg"_*.deb | head -1)
fi
kroot=$out/kernel
# Only the kernel and the module folders the gadgets, the audio driver and
# the 9p share need.
folders=(drivers/usb sound fs/configfs drivers/media/mc drivers/virtio fs/9p net/9p fs/netfs
  fs/fscache fs/overlayfs)
if [ ! -f "$kroot/.from" ] || [ "$(cat "$kroot/.from")" != "$kernel_deb ${folders[*]}" ]; then
  rm -rf "$kroot"
  mkdir -p "$kroot"
  patterns=("${folders[@]/%//*}")
  dpkg-deb --fsys-tarfile "$kernel_deb" | tar -x -C "$kroot" --wildcards './boot/vmlinuz-*' \
    "${patterns[@]/#/./lib/modules/*/kernel/}" './lib/modules/*/modules.order' \
    './lib/modules/*/modules.builtin*'
  echo "$kernel_deb ${folders[*]}" > "$kroot/.from"
fi
kver=$(basename "$(ls -d "$kroot"/lib/modules/*)")
depmod -b "$kroot" "$kver"

# The initramfs: busybox, the modules in load order, the programs with
# their libraries, ALSA's configuration, the cases.
fs=$out/initramfs
rm -rf "$fs"
mkdir -p "$fs"/{bin,dev,proc,sys,tmp,run,etc,mod,korvex,usr/share}
cp /bin/busybox "$fs/bin/busybox"
: > "$fs/mod/order"
for module in dummy_hcd libcomposite usb_f_midi snd-usb-audio virtio_pci 9pnet_virtio 9p overlay \
  snd-seq snd-seq-midi; do
  modprobe -d "$kroot" -S "$kver" --show-depends "$module" | while read -r _ path _; do
    name=$(basename "$path")
    if [ ! -f "$fs/mod/$name" ]; then
      cp "$path" "$fs/mod/$name"
      echo "$name" >> "$fs/mod/order"
    fi
  done
done
programs=(build/tools/korvex-update/korvex-update build/tools/korvex-sim/korvex-sim)
cp "${programs[@]}" "$fs/bin/"
for lib in $(ldd "${programs[@]}" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\/.*ld-linux/ { print $1 }' | sort -u); do
  mkdir -p "$fs$(dirname "$lib")"
  cp -L "$lib" "$fs$lib"
done
cp -r /usr/share/alsa "$fs/usr/share/alsa"
rm -rf "$fs/usr/share/alsa/ucm" "$fs/usr/share/alsa/ucm2" "$fs/usr/share/alsa/topology"
cp "$image" "$fs/korvex/image.bin"
cp tests/vm/init "$fs/init"
cp tests/vm/lib.sh "$fs/korvex/lib.sh"
mkdir -p "$fs/korvex/cases"
cp "${cases[@]}" "$fs/korvex/cases/"
chmod +x "$fs/init"

# For the cases under Wine: a prefix made here, where it takes seconds (in
# the machine, minutes), which the machine uses under a tmpfs of its own;
# the host's paths of the prefix, the Windows programs and the image.
machine=(-m 768)
if [ -n "$wine" ]; then
  prefix=$out/wine-prefix
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  made="$(wine --version) $prefix"
  if [ ! -f "$prefix/.made" ] || [ "$(cat "$prefix/.made")" != "$made" ]; then
    rm -rf "$prefix"
    wineboot -i > /dev/null 2>&1 || true
    # MIDI through ALSA only: there is no sound server in the machine.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d alsa /f > /dev/null 2>&1
    wineserver -w
    echo "$made" > "$prefix/.made"
  fi
  cp tests/vm/wine.sh "$fs/korvex/wine.sh"
  cat > "$fs/korvex/host.sh" << EOF
HOST_TREE=$root
WINE_PREFIX=$prefix
WINDOWS_BUILD=$windows_build
HOST_IMAGE=$image
EOF
  machine=(-m 2048 -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap)
fi
(cd "$fs" && find . | cpio -o -H newc --quiet) > "$out/initramfs.cpio"

# The machine: two emulated cores, its console on a serial line. The cases
# print their lines there; the machine powers off after the last.
echo "vm: booting $kernel_pkg ($(du -m "$out/initramfs.cpio" | cut -f1) MB initramfs)"
log=$out/console.log
start=$SECONDS
timeout 600 qemu-system-x86_64 -accel tcg -smp 2 "${machine[@]}" -nodefaults -nographic -no-reboot \
  -serial stdio -kernel "$kroot/boot/vmlinuz-$kver" -initrd "$out/initramfs.cpio" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1" < /dev/null > "$log" 2>&1 || true
tr -d '\r' < "$log" | grep -E '^vm: ' || true
echo "vm: machine ran $((SECONDS - start)) s"
tr -d '\r' < "$log" | grep -qE '^vm: done, 0 failed$' || {
  echo "vm: FAILED; the console's last lines:"
  tr -d '\r' < "$log" | tail -40
  exit 1
}
