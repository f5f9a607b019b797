# What the scripts that run a Windows program under wine share, sourced by each: wine and its
# server, a folder of their own with a wine prefix in it (the current folder from then on), the
# processes they start (ended on exit, with the server and the folder), a count of failures,
# and a wait for a condition.
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  "$wineserver" -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Waits until `test` succeeds, at most `seconds` (20 unless given).
wait_for() {
  local deadline=$((SECONDS + ${2:-20}))
  until eval "$1"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}
