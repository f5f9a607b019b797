#!/usr/bin/env bash
# A read over wine beside the native read: ht527x-cli.exe under wine on COM1 (mapped through
# wine's registry to ht527x-sim's pseudo-terminal) and the native ht527x-cli on that same
# terminal read the slave devices block (4300 x60, a 125-byte reply) and back up the whole
# display, at 9600 and at 115200 bit/s. Each command's time is its wall time less the median
# wall time of the same program's --version, so that neither program's start (wine's is about
# 0.3 s) counts; and the backup from its first frame to its last in a trace, which leaves out
# opening and closing the port as well. Goal: wine within 1.1 times.
#   bash bench/wine-read.sh [NATIVE_BUILD [WINDOWS_BUILD [RUNS]]]
set -euo pipefail
native=$(cd "${1:-build}" && pwd)
windows=$(cd "${2:-build-win}" && pwd)
runs=${3:-5}
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
sim_pid=
trap '[ -n "$sim_pid" ] && kill $sim_pid; "$wineserver" -k >/dev/null 2>&1; rm -rf "$work"' EXIT
cd "$work"

# Milliseconds a command takes, wall time.
took() {
  local start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  echo $((($(date +%s%N) - start) / 1000000))
}
# Milliseconds from the first line of a trace to its last.
span() {
  tr -d '\r' <"$1" | awk '{ split($2, t, ":"); ms = (t[1] * 3600 + t[2] * 60 + t[3]) * 1000
                          if (NR == 1) first = ms; last = ms }
                        END { printf "%.0f", last - first }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

row() {
  printf '%-28s %10s %10s %7s\n' "$1" "$2" "$3" \
    "$(awk -v n="$2" -v w="$3" 'BEGIN { printf "%.2f", (n > 0 ? w / n : 0) }')"
}

"$wine" cmd /c exit >/dev/null 2>&1
"$wineserver" -p >/dev/null 2>&1 || true
start_nat=$(for _ in $(seq "$runs"); do took "$native/cli/ht527x-cli" --version; done | median)
start_win=$(for _ in $(seq "$runs"); do took "$wine" "$windows/cli/ht527x-cli.exe" --version; done | median)
echo "start: native $start_nat ms, wine $start_win ms (taken off every figure below)"
printf '%-28s %10s %10s %7s\n' "what (median of $runs)" "native ms" "wine ms" "ratio"
for speed in 9600 115200; do
  [ -n "$sim_pid" ] && kill $sim_pid && wait $sim_pid 2>/dev/null || true
  rm -f display
  "$native/sim/ht527x-sim" --link "$work/display" --speed $speed --quiet >/dev/null 2>&1 &
  sim_pid=$!
  until [ -e display ]; do sleep 0.05; done
  "$wine" reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$(readlink -f display)" /f >/dev/null 2>&1
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
  "$wineserver" -p >/dev/null 2>&1 || true
  "$wine" cmd /c exit >/dev/null 2>&1
  for what in "read 4300 60" "backup b.json"; do
    nat=() win=()
    for _ in $(seq "$runs"); do
      nat+=($(($(took "$native/cli/ht527x-cli" --port "$work/display" --speed $speed $what) - start_nat)))
      win+=($(($(took "$wine" "$windows/cli/ht527x-cli.exe" --port COM1 --speed $speed $what) - start_win)))
    done
    n=$(printf '%s\n' "${nat[@]}" | median) w=$(printf '%s\n' "${win[@]}" | median)
    row "${what%% b.json} at $speed" "$n" "$w"
  done
  nat=() win=()
  for _ in $(seq "$runs"); do
    rm -f n.trace w.trace
    "$native/cli/ht527x-cli" --port "$work/display" --speed $speed --trace n.trace backup b.json >/dev/null
    "$wine" "$windows/cli/ht527x-cli.exe" --port COM1 --speed $speed --trace w.trace backup b.json >/dev/null
    nat+=("$(span n.trace)") win+=("$(span w.trace)")
  done
  row "backup frames at $speed" "$(printf '%s\n' "${nat[@]}" | median)" \
    "$(printf '%s\n' "${win[@]}" | median)"
done
