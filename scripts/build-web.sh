#!/usr/bin/env bash
# Builds the updater's web page with emscripten into build-web/korvex-web/, a
# static folder to host (extra arguments go to cmake, for example
# -DKORVEX_FIRMWARE_IMAGE=<file>; KORVEX_WEB_BUILD_DIR names another build
# folder).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${KORVEX_WEB_BUILD_DIR:-build-web}
# Debian's emscripten runs its JavaScript tools with the machine's Node,
# which finds their modules (acorn) only here.
if [ -d /usr/share/nodejs ]; then
  export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
fi
emcmake cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" > "$dir.log" 2>&1 ||
  { cat "$dir.log"; exit 1; }
cmake --build "$dir" -j"$(nproc)" --target korvex-web >> "$dir.log" 2>&1 ||
  { tail -60 "$dir.log"; exit 1; }
echo "$dir/korvex-web: $(du -sk "$dir/korvex-web" | cut -f1) KiB"
