#!/usr/bin/env bash
# Start-up figure for the record: time from process start to the main window's first paint
# on Qt's offscreen platform, and the peak memory of the process. Runs the program a few times
# and prints each run and the median time.
#   bench/startup.sh [path/to/ht527x] [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:-$root/build/app/ht527x}"
runs="${2:-5}"
[ -x "$program" ] || { echo "startup: no program at $program (build the ht527x target first)" >&2; exit 1; }

export QT_QPA_PLATFORM=offscreen HT527X_EXIT_WHEN_SHOWN=1
times=()
for i in $(seq "$runs"); do
  # The program prints startup_ms (from HT527X_LAUNCH_NS, taken just before the start) and
  # peak_rss_kb (VmHWM); /usr/bin/time, where present, reports the peak as the kernel saw it.
  if [ -x /usr/bin/time ]; then
    out="$(HT527X_LAUNCH_NS="$(date +%s%N)" /usr/bin/time -f 'time_max_rss_kb=%M' "$program" 2>&1)"
  else
    out="$(HT527X_LAUNCH_NS="$(date +%s%N)" "$program" 2>&1)"
  fi
  ms="$(sed -n 's/^startup_ms=//p' <<<"$out")"
  hwm="$(sed -n 's/^peak_rss_kb=//p' <<<"$out")"
  rss="$(sed -n 's/^time_max_rss_kb=//p' <<<"$out")"
  echo "run $i: start to main window shown ${ms} ms, peak memory ${hwm} kB${rss:+ (time: ${rss} kB)}"
  times+=("$ms")
done
median="$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"
echo "median start-up: ${median} ms over ${runs} runs"
