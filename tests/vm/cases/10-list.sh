# One Korvex: listed under its card's name with its hw: name, preselected in
# both lists, in the text and in --list --json.
plug 1
port=$(host_port 1)
korvex-update --list > /tmp/list
cat /tmp/list
[ "$(grep -c "^  \* [0-9]* \"USB Audio Device\" ($port)\$" /tmp/list)" -eq 2 ] ||
  fail "not listed and preselected in both lists as \"USB Audio Device\" ($port)"
korvex-update --list --json > /tmp/list.json
cat /tmp/list.json
[ "$(grep -o "{\"id\":[0-9]*,\"name\":\"USB Audio Device\",\"system\":\"$port\",\"selected\":true}" /tmp/list.json | wc -l)" -eq 2 ] ||
  fail "--list --json: not preselected in both lists"
