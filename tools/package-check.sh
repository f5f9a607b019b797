#!/usr/bin/env bash
# Builds the Debian package from a build folder with cpack, unpacks it into a temporary root
# with dpkg -x, and runs the programs' --version from there: the package holds working
# programs, its desktop entry and icon, and names the libraries it needs.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "package: cpack -G DEB in $build"
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log" >&2
  exit 1
}
deb="$(ls "$work"/out/*.deb)"
dpkg -x "$deb" "$work/root"

fail() { echo "package: $*" >&2; exit 1; }
for program in ht527x ht527x-sim ht527x-cli; do
  # No display server: --version must answer without one.
  got="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/root/usr/bin/$program" --version)" ||
    fail "$program --version failed"
  [ "$got" = "$program $version" ] || fail "$program --version said '$got', not '$program $version'"
done
[ -f "$work/root/usr/share/applications/ht527x.desktop" ] || fail "no desktop entry"
[ -f "$work/root/usr/share/icons/hicolor/128x128/apps/ht527x.png" ] || fail "no icon"
copyright="$work/root/usr/share/doc/ht527x/copyright"
grep -q '^License: Expat$' "$copyright" 2>/dev/null || fail "no copyright file naming the licence"
grep -q '^ Permission is hereby granted, free of charge' "$copyright" || fail "the copyright file lacks the licence"
depends="$(dpkg-deb --field "$deb" Depends)"
[[ "$depends" == *libqt6widgets6* ]] || fail "Depends does not name Qt: '$depends'"
echo "package: $(basename "$deb") unpacks and its three programs say version $version"
