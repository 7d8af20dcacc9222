# Under Wine: korvex-update.exe --list shows the gadget in both lists under
# its sequencer port's name, which is not the device's, so neither list
# preselects it.
. /korvex/wine.sh
wine_root
plug 1
updater_exe --list > /tmp/out 2> /tmp/err || fail "exit $?: $(cat /tmp/out /tmp/err)"
tr -d '\r' < /tmp/out > /tmp/list
cat /tmp/list
[ "$(grep -c "^    [0-9]* \"$WINE_NAME\"\$" /tmp/list)" -eq 2 ] ||
  fail "not listed, unselected, as \"$WINE_NAME\" in both lists"
