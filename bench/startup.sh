#!/usr/bin/env bash
# Start-up against a bare Qt window holding one label (bench/BareWindow.cpp), side by side in
# one run: the time from launch to the first paint of the main window and the peak memory by
# then, on Qt's offscreen platform and on an X server (an Xvfb of this script's own). The two
# programs are started in turn, so both see the same machine; the medians are compared. Given an
# earlier build as well, its program is started in the same turns and shown beside (a change's
# cost, measured in one run).
#   bench/startup.sh [build-dir] [runs] [earlier-build-dir]
#                                           (default: build, 15 runs per program and platform)
# Goal: at most 1.4 times the bare window's time and 1.25 times its peak memory, on both
# platforms. Exits 0 when the goal is met, 1 when it is missed, 2 when it cannot measure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
runs="${2:-15}"
earlier="${3:+$3/app/ht527x}"
program="$build/app/ht527x"
bare="$build/bench/bare_window"
for p in "$program" "$bare" ${earlier:+"$earlier"}; do
  [ -x "$p" ] || { echo "startup: no $p (build the ht527x and bare_window targets)" >&2; exit 2; }
done
readonly time_goal=1.4 memory_goal=1.25

xvfb_pid=""
cleanup() { [ -z "$xvfb_pid" ] || { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; } || true; }
trap cleanup EXIT

# One start: "<ms> <kB>" as the program reports them once its window has painted.
measure() {
  local out
  out="$(HT527X_EXIT_WHEN_SHOWN=1 HT527X_LAUNCH_NS="$(date +%s%N)" "$1" 2>/dev/null)"
  echo "$(sed -n 's/^startup_ms=//p' <<<"$out") $(sed -n 's/^peak_rss_kb=//p' <<<"$out")"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

verdict=0
compare() {  # platform
  local i bare_ms=() bare_kb=() prog_ms=() prog_kb=() old_ms=() old_kb=() m k
  for i in $(seq "$runs"); do
    read -r m k < <(measure "$bare");    bare_ms+=("$m"); bare_kb+=("$k")
    read -r m k < <(measure "$program"); prog_ms+=("$m"); prog_kb+=("$k")
    if [ -n "$earlier" ]; then
      read -r m k < <(measure "$earlier"); old_ms+=("$m"); old_kb+=("$k")
    fi
  done
  local bm bk pm pk
  bm="$(printf '%s\n' "${bare_ms[@]}" | median)"; bk="$(printf '%s\n' "${bare_kb[@]}" | median)"
  pm="$(printf '%s\n' "${prog_ms[@]}" | median)"; pk="$(printf '%s\n' "${prog_kb[@]}" | median)"
  if [ -n "$earlier" ]; then
    local om ok
    om="$(printf '%s\n' "${old_ms[@]}" | median)"; ok="$(printf '%s\n' "${old_kb[@]}" | median)"
    awk -v p="$1" -v bm="$bm" -v bk="$bk" -v om="$om" -v ok="$ok" 'BEGIN {
      printf "%-9s earlier build: first paint %7.1f ms: %.2fx the bare window   ", p, om, om / bm
      printf "peak memory %6d kB: %.2fx\n", ok, ok / bk }'
  fi
  awk -v p="$1" -v bm="$bm" -v bk="$bk" -v pm="$pm" -v pk="$pk" -v tg="$time_goal" \
      -v mg="$memory_goal" -v n="$runs" 'BEGIN {
    t = pm / bm; m = pk / bk
    printf "%-9s first paint %7.1f ms against %7.1f ms: %.2fx (goal %.2fx)   ", p, pm, bm, t, tg
    printf "peak memory %6d kB against %6d kB: %.2fx (goal %.2fx)   medians of %d\n", pk, bk, m, mg, n
    exit (t <= tg && m <= mg) ? 0 : 1 }' || verdict=1
}

QT_QPA_PLATFORM=offscreen compare offscreen

xvfb="$(command -v Xvfb || true)"
[ -n "$xvfb" ] || { echo "startup: Xvfb is not installed (Debian package xvfb)" >&2; exit 2; }
# Xvfb names the display it took on descriptor 3 once it accepts clients.
fifo="$(mktemp -u)"; mkfifo "$fifo"
"$xvfb" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
xvfb_pid=$!
read -r -t 30 display <"$fifo" || { rm -f "$fifo"; echo "startup: Xvfb did not come up" >&2; exit 2; }
rm -f "$fifo"
DISPLAY=":$display" QT_QPA_PLATFORM=xcb compare "Xvfb"

[ "$verdict" -eq 0 ] && echo "goal met" || echo "goal missed"
exit "$verdict"
