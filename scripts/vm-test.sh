#!/usr/bin/env bash
# The Linux path on a real kernel: Debian's kernel under QEMU (pure
# emulation, no KVM needed) presents USB-MIDI devices to its own
# snd-usb-audio through dummy_hcd and configfs gadgets, and the cases in
# tests/vm/cases run korvex-update against korvex-sim on the gadgets' side.
# Prints one line per case; fails when a case fails or the machine does not
# come to its end.
#
#   scripts/vm-test.sh [CASE...]     (default: every case, in name order)
#
# It takes korvex-update and korvex-sim from build/; what it makes lives in
# build-vm/: the test image, the kernel package's download, the initramfs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-vm
mkdir -p "$out"

scripts/setup.sh qemu-system-x86 busybox-static cpio kmod

# The programs under test are the ones the build made (built again only
# when out of date); every update gets an image of our own with
# --firmware, since the placeholder updates no ALSA port.
scripts/build.sh --target korvex-update --target korvex-sim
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
if [ ! -f "$kroot/.from" ] || [ "$(cat "$kroot/.from")" != "$kernel_deb" ]; then
  rm -rf "$kroot"
  mkdir -p "$kroot"
  # Only the kernel and the module folders the gadgets and the audio driver need.
  dpkg-deb --fsys-tarfile "$kernel_deb" | tar -x -C "$kroot" --wildcards \
    './boot/vmlinuz-*' './lib/modules/*/kernel/drivers/usb/*' './lib/modules/*/kernel/sound/*' \
    './lib/modules/*/kernel/fs/configfs/*' './lib/modules/*/kernel/drivers/media/mc/*' \
    './lib/modules/*/modules.order' './lib/modules/*/modules.builtin*'
  echo "$kernel_deb" > "$kroot/.from"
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
for module in dummy_hcd libcomposite usb_f_midi snd-usb-audio; do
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
if [ $# -gt 0 ]; then
  for name in "$@"; do cp "tests/vm/cases/$name.sh" "$fs/korvex/cases/"; done
else
  cp tests/vm/cases/*.sh "$fs/korvex/cases/"
fi
chmod +x "$fs/init"
(cd "$fs" && find . | cpio -o -H newc --quiet) > "$out/initramfs.cpio"

# The machine: two emulated cores, its console on a serial line. The cases
# print their lines there; the machine powers off after the last.
echo "vm: booting $kernel_pkg ($(du -m "$out/initramfs.cpio" | cut -f1) MB initramfs)"
log=$out/console.log
start=$SECONDS
timeout 600 qemu-system-x86_64 -accel tcg -smp 2 -m 768 -nodefaults -nographic -no-reboot \
  -serial stdio -kernel "$kroot/boot/vmlinuz-$kver" -initrd "$out/initramfs.cpio" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1" < /dev/null > "$log" 2>&1 || true
tr -d '\r' < "$log" | grep -E '^vm: ' || true
echo "vm: machine ran $((SECONDS - start)) s"
tr -d '\r' < "$log" | grep -qE '^vm: done, 0 failed$' || {
  echo "vm: FAILED; the console's last lines:"
  tr -d '\r' < "$log" | tail -40
  exit 1
}
