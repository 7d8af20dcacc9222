#!/bin/sh
# Builds icon 128 from the PNG artwork: 48, 32 and 16 pixels, each at 4, 8
# and 24 bits per pixel. Needs icotool (icoutils) and convert (imagemagick).
# Usage: make-icon.sh OUTPUT.ico ICON_FOLDER
set -eu
out=$1
icons=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
set --
for size in 48 32 16; do
  png=$icons/korvex-updater-$size.png
  # A palette keeps one entry free for the transparent colour.
  convert "$png" -colors 15 "PNG8:$work/$size-4.png"
  convert "$png" -colors 255 "PNG8:$work/$size-8.png"
  convert "$png" "PNG32:$work/$size-24.png"
  set -- "$@" -b 4 "$work/$size-4.png" -b 8 "$work/$size-8.png" -b 24 "$work/$size-24.png"
done
icotool -c -o "$out" "$@"
