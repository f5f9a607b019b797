#!/usr/bin/env bash
# The companion for Windows: installs mingw-w64 and wine when they are missing (idempotent), builds
# ht527x-cli.exe and the test suites below Qt into build-win/ with mingw-w64, runs the suites
# under wine, then the Windows companion on COM ports that wine maps to the native simulated
# display (build/ must hold the native build), and packs the zip. Where the packages cannot be
# installed it says so in one line and skips, without failing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-mingw-w64-x86-64-posix wine64 googletest xvfb xauth)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then sudo="sudo"; else
      echo "windows: skipped: cannot install ${missing[*]} (needs root or sudo)"
      exit 0
    fi
  fi
  echo "windows: installing ${missing[*]} with apt-get (about 2 GB, the first time only)"
  export DEBIAN_FRONTEND=noninteractive
  if ! { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends \
           "${missing[@]}" >/dev/null; }; then
    echo "windows: skipped: ${missing[*]} could not be installed"
    exit 0
  fi
fi

wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-win -j2

# The tests run on a screen of their own (the window tests draw on it), in a prefix whose windows
# live in wine's virtual desktop: with no window manager on that screen, wine would wait for one
# each time a window is hidden.
export WINEPREFIX=$PWD/build-win/wine-prefix WINEDEBUG=-all
if [ -z "${HT527X_WINDOWS_SCREEN:-}" ]; then
  HT527X_WINDOWS_SCREEN=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$PWD/tools/windows.sh" "$@"
fi
# Wine's helper processes would hold ctest's output pipe (and ctest would wait for the
# wineserver to end): a server started beforehand, with its output elsewhere, serves every test.
"$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f >/dev/null 2>&1
# The desktop is made when the server starts: a server of its own, started anew after.
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w >/dev/null 2>&1 || true
"$wineserver" -p >/dev/null 2>&1 || true
"$wine" cmd /c exit >/dev/null 2>&1
status=0
ctest --test-dir build-win --output-on-failure -j2 || status=$?
# A picture of every window as Win32 draws it under wine: build-win/screenshots/<Form>.png.
if [ $status -eq 0 ]; then
  "$wine" build-win/app/ht527x_screenshots.exe "Z:$PWD/build-win/screenshots" || status=$?
fi
"$wineserver" -k >/dev/null 2>&1 || true
[ $status -eq 0 ] || exit $status

# The Windows companion against the native simulated display and the native companion.
if [ ! -x build/sim/ht527x-sim ] || [ ! -x build/cli/ht527x-cli ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j2 --target ht527x-sim ht527x-cli
fi
bash tests/windows/com-port-under-wine.sh build build-win

# The zip holds both programs, and they run from there.
(cd build-win && cpack >/dev/null)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"; "$wineserver" -k >/dev/null 2>&1 || true' EXIT
zip=$(ls "$PWD"/build-win/ht527x-*-windows-x86_64.zip)
(cd "$unpacked" && cmake -E tar xf "$zip")
bin=$(echo "$unpacked"/ht527x-*/bin)
# The licence goes with it.
grep -q "Permission is hereby granted" "$unpacked"/ht527x-*/LICENSE.txt ||
  { echo "windows: the zip holds no LICENSE.txt" >&2; exit 1; }
"$wine" "$bin/ht527x-cli.exe" --version
bash tests/windows/program-under-wine.sh "$bin/ht527x.exe" build build-win/tests/dialogs/dialog_tests.exe
