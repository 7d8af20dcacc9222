#!/usr/bin/env bash
# Each updater's --version with --firmware FILE: the file's line and not the
# built-in image's name, or, for a bad file, the message naming it and the
# status for what is wrong, with nothing on standard output.
# Usage: firmware_option.sh PROGRAM...
set -uo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
head -c 327680 /dev/zero | tr '\0' '\132' > "$dir/korvex.bin"
head -c 1000 /dev/zero > "$dir/short.bin"
sha256=$(sha256sum "$dir/korvex.bin" | cut -d' ' -f1)
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
for program in "$@"; do
  name=$(basename "$program")
  version=$("$program" --version --firmware "$dir/korvex.bin")
  line=$(sed -n 's/^image: //p' <<< "$version")
  [[ $line == "$dir/korvex.bin, 327680 bytes, CRC-32 "*", SHA-256 $sha256" ]] ||
    fail "$name --version --firmware shows \"$line\""
  # The built-in image's name is not the file's.
  ! grep -q 'Korvex System' <<< "$version" || fail "$name --version --firmware: $version"
  for bad in "absent.bin 13 does not exist" "short.bin 18 is 1000 bytes" ". 15 is a folder"; do
    read -r file status what <<< "$bad"
    out=$("$program" --version --firmware "$dir/$file" 2> "$dir/err")
    code=$?
    [ "$code" -eq "$status" ] || fail "$name --firmware $file: status $code, not $status"
    [ -z "$out" ] || fail "$name --firmware $file printed the version"
    grep -qF "\"$dir/$file\" $what" "$dir/err" || fail "$name --firmware $file: $(cat "$dir/err")"
  done
done
[ "$failures" -eq 0 ]
