#!/usr/bin/env bash
# One version for the project: the one CMake's project() gives is the Debian
# package's (debian/changelog) and the one each program's --version shows.
# Usage: version.sh VERSION CHANGELOG PROGRAM...
set -uo pipefail
version=$1 changelog=$2
shift 2
failures=0
package=$(sed -nE '1s/^[^ ]+ \(([^)]+)\).*/\1/p' "$changelog")
# A native package's version, or the upstream version before a Debian revision.
if [ "${package%-*}" != "$version" ] && [ "$package" != "$version" ]; then
  echo "FAILED: debian/changelog is at $package, the project at $version"
  failures=$((failures + 1))
fi
for program in "$@"; do
  first=$("$program" --version | head -n 1)
  if [ "$first" != "$(basename "$program") $version" ]; then
    echo "FAILED: $(basename "$program") --version shows \"$first\", not version $version"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ]
