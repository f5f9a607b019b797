#!/usr/bin/env bash
# The tool against a simulated display, no hardware needed: installs what is missing, builds,
# starts ht527x-sim on a pseudo-terminal, maps COM1 to it and starts the tool. Closing the
# tool stops the simulated display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${HT527X_RUN_BUILD:-$root/build}"

bash "$root/tools/deps.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display server (DISPLAY and WAYLAND_DISPLAY are unset); run it headless with: xvfb-run -a bash tools/run.sh" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target ht527x ht527x-sim -- --no-print-directory >/dev/null

work="$(mktemp -d)"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

link="$work/ht527x-sim"
"$build/sim/ht527x-sim" --link "$link" &
sim_pid=$!
for _ in $(seq 100); do
  [ -e "$link" ] && break
  kill -0 "$sim_pid" 2>/dev/null || exit 1
  sleep 0.05
done
[ -e "$link" ] || { echo "run: ht527x-sim did not come up" >&2; exit 1; }
echo "run: COM1 is the simulated display at $link; it logs every frame here"

HT527X_COM1="$link" "$build/app/ht527x" "$@"
