#!/usr/bin/env bash
# ht527x.exe, the program with windows, under wine on the screen of the caller (DISPLAY), in a
# prefix of its own whose windows are the screen's own (no virtual desktop): --version and
# --help on the console it is started from; the brightness block read from the simulated
# display inside the program (HT527X_COM1=sim) and from a native ht527x-sim through wine's
# registry (COM1 a pseudo-terminal); the main window on the screen titled exactly "HT-52-7x";
# then, given the window tests, the change window moving that display to another line through
# COM1 and finding it there.
#   tests/windows/program-under-wine.sh EXE NATIVE_BUILD [DIALOG_TESTS_EXE]
set -uo pipefail
exe=$(readlink -f "$1")
sim=$(cd "$2" && pwd)/sim/ht527x-sim
dialog_tests=${3:+$(readlink -f "$3")}
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/common.sh"

# Runs the program; what it printed in out (CRLF as LF), its status returned.
run() {
  timeout 60 "$wine" "$exe" "$@" >out.crlf 2>&1
  local status=$?
  tr -d '\r' <out.crlf >out
  return $status
}

"$sim" --link "$work/display" --quiet >display.log 2>&1 &
pids+=($!)
wait_for '[ -e display ]' || { echo "FAIL: ht527x-sim did not start"; exit 1; }
"$wine" cmd /c exit >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$(readlink -f display)" /f >/dev/null 2>&1
"$wineserver" -k >/dev/null 2>&1
"$wineserver" -w >/dev/null 2>&1

run --version || fail "--version: exit status $?"
grep -qx "ht527x [0-9.]*" out || fail "--version printed: $(cat out)"
run --help || fail "--help: exit status $?"
grep -qF 'COM1..COM8 are \\.\COM1..\\.\COM8' out && ! grep -q "Qt" out ||
  fail "--help printed: $(cat out)"

HT527X_COM1=sim HT527X_READ_AND_EXIT=4025:4 run
grep -qx "read 4025 x4: stored 80 20 630 2200" out || fail "the simulated display inside: $(cat out)"
HT527X_READ_AND_EXIT=4025:4 run
grep -qx "read 4025 x4: stored 80 20 630 2200" out || fail "COM1 to the native display: $(cat out)"

# The main window on the screen, its title as the window system has it.
HT527X_COM1=sim "$wine" "$exe" >shown.out 2>&1 &
pids+=($!)
title() { xwininfo -root -tree 2>/dev/null | grep -o '^ *0x[0-9a-f]* "HT-52-7x"' | head -1 | awk '{print $1}'; }
if wait_for '[ -n "$(title)" ]' 30; then
  xprop -id "$(title)" _NET_WM_NAME | grep -qx '_NET_WM_NAME(UTF8_STRING) = "HT-52-7x"' ||
    fail "the main window's _NET_WM_NAME: $(xprop -id "$(title)" _NET_WM_NAME)"
else
  fail "no window titled HT-52-7x came up: $(xwininfo -root -tree | grep '"' | head -5)"
fi

run --list-ports
grep -q "^COM1 " out || fail "--list-ports printed: $(cat out)"

# The change window through COM1: the native display moves to 8o1, 19200 bit/s, address 5.
changed=""
if [ -n "$dialog_tests" ]; then
  HT527X_TEST_DISPLAY_COM=COM1 timeout 120 "$wine" "$dialog_tests" \
    --gtest_filter='ZmianaThroughACom.*' >change.crlf 2>&1
  status=$?
  tr -d '\r' <change.crlf >change.out
  if [ $status -ne 0 ] || ! grep -q "^\[  PASSED  \] 1 test" change.out; then
    fail "the change window through COM1: $(cat change.out)"
  fi
  changed=", the change window moving the display through COM1"
fi

if [ $failures -eq 0 ]; then
  echo "ht527x.exe under wine: --version, --help, --list-ports, the brightness block from the display inside and through COM1, the main window titled HT-52-7x$changed"
fi
[ $failures -eq 0 ]
