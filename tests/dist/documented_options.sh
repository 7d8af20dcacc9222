#!/usr/bin/env bash
# The manual pages and docs/programs.md say what the programs do: a
# program's manual page describes exactly the options its --help shows, in
# the same forms with the same value names, and every exit status --help
# lists; every line of --help fits 80 columns; the korvex-update section of
# docs/programs.md names every option and exit status of korvex-update --help.
# Usage: documented_options.sh PROGRAMS_MD PROGRAM MANPAGE [PROGRAM MANPAGE]...
set -euo pipefail
reference=$1
shift

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The options a text names (-x, --long-name), one a line, each once.
options() {
  { grep -oE -- '(^|[^[:alnum:]-])--?[[:alpha:]][[:alnum:]-]*' || true; } |
    sed -E 's/^[^-]*//' | sort -u
}
# A manual page as plain text: roff's escaped hyphens and font changes undone.
plain() { sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\&//g' "$1"; }
# The options that head the items of a page's OPTIONS section.
man_options() {
  plain "$1" | awk '/^\.SH/ { inside = ($2 == "OPTIONS") } inside && after_tp { print } { after_tp = /^\.TP/ }' |
    options
}
# The forms each option shows, with its value's name ("--port PATH, -p
# PATH"): --help's first column, and the heads of the page's OPTIONS items.
help_forms() { sed -n 's/^  \(-.*\)/\1/p' | sed 's/  .*//' | sort -u; }
man_forms() {
  plain "$1" | awk '/^\.SH/ { inside = ($2 == "OPTIONS") } inside && after_tp { print } { after_tp = /^\.TP/ }' |
    sed -E -e 's/^\.[A-Z]+ //' -e 's/"//g' -e 's/ +/ /g' -e 's/ ,/,/g' -e 's/^ //' -e 's/ $//' | sort -u
}
# The exit statuses that --help lists ("  N  meaning" under "Exit status:").
help_statuses() { awk '/^Exit status:$/ { inside = 1; next } inside && /^  [0-9]+ / { print $1 }'; }
man_statuses() {
  plain "$1" | awk '/^\.SH/ { inside = ($0 ~ /EXIT STATUS/) } inside && after_tp { print $2 } { after_tp = /^\.TP/ }' |
    sort -u
}
# Lines of $1 that are not in $2.
missing() { comm -23 <(sort -u <<< "$1") <(sort -u <<< "$2") | sed '/^$/d'; }

while [ $# -ge 2 ]; do
  program=$1 page=$2
  shift 2
  name=$(basename "$program")
  help=$("$program" --help) || fail "$name --help exits with $?"
  while IFS= read -r line; do fail "$name --help: a line of ${#line} columns: $line"; done < <(
    awk 'length > 80' <<< "$help")
  help_opts=$(options <<< "$help")
  page_opts=$(man_options "$page")
  [ -n "$help_opts" ] || fail "$name --help shows no options"
  for option in $(missing "$help_opts" "$page_opts"); do fail "$name: $option is not in $(basename "$page")"; done
  for option in $(missing "$page_opts" "$help_opts"); do fail "$name: $(basename "$page") has $option, which --help does not show"; done
  while IFS= read -r forms; do
    if [ -n "$forms" ]; then fail "$name: $(basename "$page") does not show the option as --help does: $forms"; fi
  done <<< "$(missing "$(help_forms <<< "$help")" "$(man_forms "$page")")"
  statuses=$(help_statuses <<< "$help")
  for status in $(missing "$statuses" "$(man_statuses "$page")"); do
    fail "$name: exit status $status is not in $(basename "$page")"
  done
  if [ "$name" = korvex-update ]; then
    section=$(sed -n '/^### korvex-update/,/^## /p' "$reference")
    [ -n "$section" ] || fail "$(basename "$reference") has no korvex-update section"
    for option in $(missing "$help_opts" "$(options <<< "$section")"); do fail "$name: $option is not in $(basename "$reference")"; done
    section_statuses=$(sed -nE 's/^\| ([0-9]+) \|.*/\1/p' <<< "$section")
    for status in $(missing "$statuses" "$section_statuses"); do fail "$name: exit status $status is not in $(basename "$reference")"; done
  fi
done
[ "$failures" -eq 0 ]
