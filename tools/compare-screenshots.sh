#!/usr/bin/env bash
# Draws every window twice in one run on this machine, with this checkout's build and with an
# earlier revision's, and holds each picture against the earlier one: at most 1% of a window's
# pixels may differ. For a change that must not alter what the operator sees.
#   tools/compare-screenshots.sh [REV] [build-dir]     (default: HEAD, build)
# Exits 0 when every window is within the limit, 1 when one is not, 2 when it cannot compare.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rev="${1:-HEAD}"
build="${2:-$root/build}"
limit=1

work="$(mktemp -d)"
cleanup() {
  git -C "$root" worktree remove --force "$work/earlier" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "compare-screenshots: building this checkout's pictures in $build"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j2 --target ht527x_screenshots compare_pictures >/dev/null
echo "compare-screenshots: building $rev's pictures (a build of its own, a few minutes)"
git -C "$root" worktree add --detach "$work/earlier" "$rev" >/dev/null 2>&1 ||
  { echo "compare-screenshots: no revision $rev" >&2; exit 2; }
cmake -S "$work/earlier" -B "$work/earlier-build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/earlier-build" -j2 --target ht527x_screenshots >/dev/null

export QT_QPA_PLATFORM=offscreen
"$work/earlier-build/app/ht527x_screenshots" "$work/before" 2>/dev/null
"$build/app/ht527x_screenshots" "$work/after" 2>/dev/null

verdict=0
for before in "$work/before"/*.png; do
  name="$(basename "$before" .png)"
  after="$work/after/$name.png"
  if [ ! -f "$after" ]; then
    echo "$name: not drawn by this checkout"
    verdict=1
    continue
  fi
  printf '%-7s ' "$name:"
  "$build/tools/compare_pictures" "$before" "$after" "$limit" || verdict=1
done
[ "$verdict" -eq 0 ] && echo "every window within $limit% of $rev's" || echo "a window differs beyond $limit%"
exit "$verdict"
