#!/usr/bin/env bash
# ht527x.exe's start-up under wine against a bare Win32 window holding one label
# (bench/BareWindowWin32.cpp), side by side in one run: the time from launch to the first paint
# of the main window and the peak working set by then, on an Xvfb of this script's own, in a
# wine prefix of its own whose windows are the screen's own. The two programs are started in
# turn, so both see the same machine (and both pay wine's own start); the medians are compared.
#   bench/wine-startup.sh [windows-build-dir] [runs]     (default: build-win, 15 runs each)
# Goal: at most 1.4 times the bare window's time. Exits 0 when the goal is met, 1 when it is
# missed, 2 when it cannot measure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build-win}" && pwd)"
runs="${2:-15}"
program="$build/app/ht527x.exe"
bare="$build/bench/bare_window.exe"
for p in "$program" "$bare"; do
  [ -f "$p" ] || { echo "wine-startup: no $p (build the ht527x and bare_window targets)" >&2; exit 2; }
done
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
[ -x "$wine" ] || { echo "wine-startup: wine is not installed" >&2; exit 2; }
readonly time_goal=1.4

if [ -z "${HT527X_STARTUP_SCREEN:-}" ]; then
  HT527X_STARTUP_SCREEN=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
trap '"$wineserver" -k >/dev/null 2>&1; rm -rf "$work"' EXIT
"$wine" cmd /c exit >/dev/null 2>&1
# The server stays up between the starts, as it does for an operator's second program.
"$wineserver" -p >/dev/null 2>&1 || true

# One start: "<ms> <kB>" as the program reports them once its window has painted.
measure() {
  local out
  out="$(HT527X_COM1=sim HT527X_EXIT_WHEN_SHOWN=1 HT527X_LAUNCH_NS="$(date +%s%N)" "$wine" "$1" 2>/dev/null | tr -d '\r')"
  echo "$(sed -n 's/^startup_ms=//p' <<<"$out") $(sed -n 's/^peak_rss_kb=//p' <<<"$out")"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

measure "$bare" >/dev/null  # the prefix's first start of a window costs more than any later one
bare_ms=() bare_kb=() prog_ms=() prog_kb=()
for i in $(seq "$runs"); do
  read -r m k < <(measure "$bare");    bare_ms+=("$m"); bare_kb+=("$k")
  read -r m k < <(measure "$program"); prog_ms+=("$m"); prog_kb+=("$k")
done
bm="$(printf '%s\n' "${bare_ms[@]}" | median)"; bk="$(printf '%s\n' "${bare_kb[@]}" | median)"
pm="$(printf '%s\n' "${prog_ms[@]}" | median)"; pk="$(printf '%s\n' "${prog_kb[@]}" | median)"
awk -v bm="$bm" -v bk="$bk" -v pm="$pm" -v pk="$pk" -v tg="$time_goal" -v n="$runs" 'BEGIN {
  t = pm / bm
  printf "wine: first paint %7.1f ms against %7.1f ms: %.2fx (goal %.2fx)   ", pm, bm, t, tg
  printf "peak working set %6d kB against %6d kB: %.2fx   medians of %d\n", pk, bk, pk / bk, n
  if (t <= tg) print "goal met"; else print "goal missed"
  exit (t <= tg) ? 0 : 1 }'
