#!/usr/bin/env bash
# Builds the updater's web page with emscripten into build-web/korvex-web/, a
# static folder to host (extra arguments go to cmake, for example
# -DKORVEX_FIRMWARE_IMAGE=<file>; KORVEX_WEB_BUILD_DIR names another build
# folder). Quiet as scripts/build.sh is; the last line gives the page's size,
# what a server sends of it: its files' bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${KORVEX_WEB_BUILD_DIR:-build-web}
# Debian's emscripten runs its JavaScript tools with the machine's Node,
# which finds their modules (acorn) only here.
if [ -d /usr/share/nodejs ]; then
  export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
fi
scripts/build.sh "$dir" --target korvex-web \
  -DCMAKE_TOOLCHAIN_FILE="$(em-config EMSCRIPTEN_ROOT)/cmake/Modules/Platform/Emscripten.cmake" \
  -DCMAKE_BUILD_TYPE=Release "$@"
echo "$dir/korvex-web: $(du -sk --apparent-size "$dir/korvex-web" | cut -f1) KiB"
