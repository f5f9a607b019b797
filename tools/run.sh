#!/usr/bin/env bash
# The tool against a simulated display, no hardware needed: installs what is missing, builds,
# starts ht527x-sim on a pseudo-terminal, maps COM1 to it and starts the tool. Closing the
# tool stops the simulated display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${HT527X_RUN_BUILD:-$root/build}"

echo "run: checking the Debian packages the build needs"
bash "$root/tools/deps.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display server (DISPLAY and WAYLAND_DISPLAY are unset); run it headless with: xvfb-run -a bash tools/run.sh" >&2
  exit 1
fi

echo "run: configuring the build in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
echo "run: building ht527x and ht527x-sim (the first build takes a few minutes)"
# One line per finished part, so a long first build shows it is moving; errors still show.
cmake --build "$build" -j2 --target ht527x ht527x-sim -- --no-print-directory |
  sed -un 's/^\[ *[0-9]*%\] Built target \(.*\)/run:   built \1/p'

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
echo "run: starting the simulated display"
"$build/sim/ht527x-sim" --link "$link" &
sim_pid=$!
for _ in $(seq 100); do
  [ -e "$link" ] && break
  kill -0 "$sim_pid" 2>/dev/null || exit 1
  sleep 0.05
done
[ -e "$link" ] || { echo "run: ht527x-sim did not come up" >&2; exit 1; }
echo "run: COM1 is the simulated display at $link; it logs every frame here"
echo "run: starting ht527x; closing its main window stops both"

HT527X_COM1="$link" "$build/app/ht527x" "$@"
