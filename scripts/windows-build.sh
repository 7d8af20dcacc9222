# Sourced by the scripts that run the Windows programs: the cross build they
# share (its folder, packages and cmake arguments), so that a step that
# needs a few of its programs builds them where the next step finds them.
windows_build=$PWD/build-windows-ci
# With Wine's recommended packages: its libraries and fonts for its windows.
windows_packages=(g++-mingw-w64-x86-64 mingw-w64-tools googletest wine64 wine xvfb)
windows_cmake=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
  -DKORVEX_BUILD_UI=OFF -DKORVEX_BUILD_ALSA=OFF)
