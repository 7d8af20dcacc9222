#!/usr/bin/env bash
# Every relative link and picture of the README and docs/ leads somewhere:
# the file exists, and a #fragment names a heading of it (as the web's
# renderers make them: lower case, punctuation dropped, spaces as hyphens).
# Usage: doc_links.sh TOP (the README.md and docs/*.md under it)
set -euo pipefail
top=$1

failures=0
# The fragments a Markdown file's headings get, one a line.
fragments() {
  sed -n 's/^#\{1,6\} //p' "$1" | tr '[:upper:]' '[:lower:]' | sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}

for file in "$top"/README.md "$top"/docs/*.md; do
  dir=$(dirname "$file")
  while IFS= read -r target; do
    case $target in '' | http://* | https://* | mailto:*) continue ;; esac
    path=${target%%#*}
    fragment=
    [ "$path" = "$target" ] || fragment=${target#*#}
    linked=$file
    [ -z "$path" ] || linked=$dir/$path
    if [ ! -e "$linked" ]; then
      echo "FAILED: $file links to $target: no such file"
      failures=$((failures + 1))
    elif [ -n "$fragment" ] && ! fragments "$linked" | grep -qxF -- "$fragment"; then
      echo "FAILED: $file links to $target: no such heading"
      failures=$((failures + 1))
    fi
  done < <(grep -oE '\]\([^)]*\)' "$file" | sed -e 's/^](//' -e 's/)$//' || true)
done
[ "$failures" -eq 0 ]
