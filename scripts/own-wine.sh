# Sourced after scripts/own-display.sh by the scripts that run the Windows
# programs under Wine: a prefix of their own in $work, no debug output, no
# Mono or Gecko to install, and one server for the whole run. Without it,
# Wine ends its services and then its server a moment after each program
# and starts them again for the next: a server that quits between two
# programs can take down the next one as it starts.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i > /dev/null 2>&1 || true
