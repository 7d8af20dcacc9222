#!/usr/bin/env bash
# Builds the Debian packages korvex-update_VERSION_ARCH.deb (the command
# line and korvex-sim) and korvex-updater_VERSION_ARCH.deb (the dialog), with
# their debug symbols (-dbgsym), into build-deb/. The tests are left out of
# the package build (scripts/test.sh runs them); DEB_BUILD_OPTIONS= builds and
# runs them too. KORVEX_FIRMWARE_IMAGE=/absolute/path embeds that image. The
# build's output goes to build-deb/build.log; the terminal gets a line every
# few seconds and one at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/progress.sh
root=$(pwd)
out=$root/build-deb

scripts/setup.sh build-essential debhelper dpkg-dev

options=${DEB_BUILD_OPTIONS-nocheck}
profiles=()
[[ " $options " == *" nocheck "* ]] && profiles=(-Pnocheck)

# dpkg-buildpackage puts its results beside the source folder and its build
# inside it: build a copy, so both stay in build-deb/.
rm -rf "$out"
mkdir -p "$out/src"
tar --exclude='./build*' --exclude=./.git --exclude='./obj-*' -cf - . | tar -xf - -C "$out/src"
# debian/control from its template, with the names that the project is
# published under.
source scripts/publish.sh
render_template debian/control.in > "$out/src/debian/control"
log=$out/build.log
echo "package: building (log in ${log#"$root"/})"
quietly package "$log" env -C "$out/src" DEB_BUILD_OPTIONS="$options parallel=$(nproc)" \
  dpkg-buildpackage -b -us -uc "${profiles[@]}" || { tail -60 "$log"; exit 1; }
rm -rf "$out/src"
debs=("$out"/*.deb)
echo "package: $(basename -a "${debs[@]}" | paste -sd ' ') in build-deb/, ${SECONDS} s"
