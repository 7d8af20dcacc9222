#!/usr/bin/env bash
# The bash completion offers each program's options from its --help, the
# values some options take, and after --in and --out the device ids and port
# names that korvex-update --list shows, quoted for the command line.
# Usage: completion.sh COMPLETION KORVEX_UPDATE KORVEX_SIM
set -uo pipefail
source /usr/share/bash-completion/bash_completion
source "$1"
update=$2 sim=$3
# Listing claims an instance number: keep ours apart from other tests.
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

# Outside a real completion there is nothing for compopt to set.
compopt() { :; }

# What completing the last word offers, one a line.
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _korvex_update "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

# korvex-update on a machine without ports: --list finds none.
empty=$XDG_RUNTIME_DIR/korvex-update-without-ports
printf '#!/bin/sh\ncase " $* " in *" --list "*) echo "no MIDI ports found" ;; *) exec "%s" "$@" ;; esac\n' \
  "$update" > "$empty"
chmod +x "$empty"

failures=0
# expected offers (one a line, sorted) | words...
while IFS='|' read -r expected line; do
  read -ra words <<< "$line"
  [[ $line == *"''" ]] && words[-1]=""
  got=$(offers "${words[@]}")
  if [ "$got" = "$(printf '%b' "$expected")" ]; then
    echo "ok: $line"
  else
    echo "FAILED: $line: offered [$got], expected [$(printf '%b' "$expected")]"
    failures=$((failures + 1))
  fi
done << CASES
--simulate|$update --si
--time-limit\n--trace|$update --simulate --t
0\nUSB\\\\ Audio\\\\ Device|$update --simulate --in ''
USB\\\\ Audio\\\\ Device|$update --simulate --out US
|$update --time-limit 3
|$update -t 3
USB\\\\ Audio\\\\ Device|$update --simulate --in=US
|$empty --in ''
|$empty --out ''
--silent\n--silent-from|$sim --sil
erase|$sim --silent e
/tmp|$sim --flash-out /tm
|$update --erase-time-limit -
block:\nerase:\nfinish:\nidentity:|$sim --delay ''
CASES
[ "$failures" -eq 0 ]
