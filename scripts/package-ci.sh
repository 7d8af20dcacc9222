#!/usr/bin/env bash
# The Debian package as an owner meets it: builds it, checks it with lintian,
# desktop-file-validate and appstreamcli and checks its icons, installs it
# with apt-get, runs korvex-update --simulate and man from the installed
# package, and removes it again, checking that nothing is left behind. Run as
# root (CI).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build-essential debhelper dpkg-dev lintian man-db desktop-file-utils appstream
if dpkg -s korvex-updater > /dev/null 2>&1; then
  echo "korvex-updater is installed already: this check installs and removes it itself" >&2
  exit 1
fi

echo "== build"
scripts/package.sh
deb=$(ls build-deb/korvex-updater_*.deb)

echo "== lintian"
lintian --fail-on error,warning --display-info "$deb" build-deb/korvex-updater-dbgsym_*.deb

echo "== desktop entry and AppStream data"
tree=$(mktemp -d)
runtime=$(mktemp -d)
trap 'rm -rf "$tree" "$runtime"' EXIT
dpkg-deb -x "$deb" "$tree"
desktop-file-validate "$tree"/usr/share/applications/*.desktop
# Each icon is a PNG of the size its folder names (width and height from the
# PNG's header).
for icon in "$tree"/usr/share/icons/hicolor/*/apps/*.png; do
  size=$(basename "$(dirname "$(dirname "$icon")")")
  read -r width height < <(od -An -tu1 -j16 -N8 "$icon" |
    awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
  [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] && [ "${width}x$height" = "$size" ] ||
    { echo "${icon#"$tree"}: not a ${size} PNG"; exit 1; }
done
appstreamcli validate-tree --no-net "$tree"

echo "== install"
# Images that keep manual pages out (path-exclude) would hide a missing page.
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 \
  -o DPkg::Options::=--path-include=/usr/share/man/man1/korvex-* "./$deb" > /dev/null
files=$(dpkg -L korvex-updater)
[ "$(command -v korvex-update)" = /usr/bin/korvex-update ]
# The installed program's lock files apart from any other run's.
XDG_RUNTIME_DIR=$runtime korvex-update --simulate | tail -1
man -w korvex-update
korvex-update --version | head -1

echo "== remove"
apt-get purge -y -qq -o DPkg::Lock::Timeout=300 korvex-updater > /dev/null
left=0
while IFS= read -r path; do
  if [ -f "$path" ] || [ -L "$path" ]; then
    echo "left behind: $path"
    left=1
  fi
done <<< "$files"
if dpkg -s korvex-updater > /dev/null 2>&1; then
  echo "korvex-updater is still installed"
  left=1
fi
[ "$left" -eq 0 ]
echo "installed, ran and removed cleanly"
