#!/usr/bin/env bash
# The web page in CI: installs emscripten, Chromium and Node's packages from
# the lock file, builds the page twice in one tree (with a test image given
# as the firmware, which may talk to korvex-sim through Web MIDI, then with
# the placeholder: the second build compiles only the image and links) and
# runs the browser tests in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."

# Node's own npm where the machine has one (npm comes with some Node builds).
node_packages=()
command -v npm > /dev/null || node_packages=(nodejs npm)
scripts/setup.sh emscripten chromium python3 "${node_packages[@]}"

# korvex-sim, the device behind the test double's port.
if [ ! -x build/tools/korvex-sim/korvex-sim ]; then
  scripts/build.sh build --target korvex-sim -DKORVEX_BUILD_UI=OFF
fi

# The page with the test image, kept in build-web-image/; then the same tree
# with the placeholder again, which compiles only the image anew and links.
mkdir -p build-web-image
python3 -c 'import random, sys; random.seed(16); sys.stdout.buffer.write(random.randbytes(327680))' \
  > build-web-image/test-image.bin
scripts/build-web.sh -DKORVEX_FIRMWARE_IMAGE="$PWD/build-web-image/test-image.bin"
rm -rf build-web-image/korvex-web
cp -r build-web/korvex-web build-web-image/
scripts/build-web.sh -DKORVEX_FIRMWARE_IMAGE=

cd tests/web
npm ci --no-audit --no-fund --loglevel=error
npm test
