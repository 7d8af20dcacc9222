#!/usr/bin/env bash
# Installs what building, testing and running Korvex Updater needs on Debian 12,
# and the further packages named as arguments (for the scripts that need more):
#
#   scripts/setup.sh [--with-recommends] [PACKAGE...]
#
# --with-recommends installs what is missing with the packages' recommended
# ones too (Wine's libraries and fonts for its windows).
set -euo pipefail
recommends=--no-install-recommends
if [ "${1:-}" = --with-recommends ]; then
  recommends=
  shift
fi
packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libasound2-dev
  clang libclang-rt-14-dev
  zlib1g-dev bash-completion ccache
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $recommends "${missing[@]}"
fi
