# Sourced by the scripts that package the programs: the names that the
# project is published under, from dist/publish.conf.

# The value of NAME.
publish_value() {
  sed -n "s/^$1=//p" dist/publish.conf
}

# Prints the file TEMPLATE with each @NAME@ replaced by its value from
# dist/publish.conf or from the NAME=value arguments after it; fails on a
# @NAME@ that neither gives.
render_template() {
  local template=$1 text name value
  text=$(< "$template")
  shift
  while IFS='=' read -r name value; do
    text=${text//"@$name@"/"$value"}
  done < <(grep -E '^[A-Z_]+=' dist/publish.conf; printf '%s\n' "$@")
  if [[ $text =~ @[A-Z_]+@ ]]; then
    echo "$template: no value for ${BASH_REMATCH[0]}" >&2
    return 1
  fi
  printf '%s\n' "$text"
}
