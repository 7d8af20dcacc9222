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

# Runs a Windows program with the status its own, and keeps what it wrote on
# each stream in $work/run.out and $work/run.err, and both with the status
# in $work/run.txt: what a failed check shows.
kept_run() { # program, arguments...
  local status=0
  wine "$@" > "$work/run.out" 2> "$work/run.err" || status=$?
  {
    echo "   $(basename "$1") ${*:2}: status $status; standard output:"
    tr -d '\r' < "$work/run.out" | sed 's/^/     /'
    echo "   standard error:"
    tr -d '\r' < "$work/run.err" | sed 's/^/     /'
  } > "$work/run.txt"
  return "$status"
}
