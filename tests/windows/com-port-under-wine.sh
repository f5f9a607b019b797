#!/usr/bin/env bash
# ht527x-cli.exe under wine on real COM ports: wine's registry, in a prefix of its own, maps
# COM1 to a native ht527x-sim's pseudo-terminal and COM2 to a display that never answers. The
# Windows companion's read, write, backup, diff and restore must give the native companion's
# files, frames and words; a missing port, a port another copy holds and a silent display must
# fail as on Linux; Ctrl-C must end a wait at once with status 130 and free the port. Then
# reads through native simulated gateways (tcp://, mbtcp://) and one that refuses.
#   tests/windows/com-port-under-wine.sh NATIVE_BUILD WINDOWS_BUILD
set -uo pipefail
native=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
cli=$native/cli/ht527x-cli
sim=$native/sim/ht527x-sim
exe=$windows/cli/ht527x-cli.exe
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/common.sh"

# Runs the Windows companion; its output in win.out (a console's CRLF lines as LF), its status
# returned.
win() {
  "$wine" "$exe" "$@" >win.crlf 2>&1
  local status=$?
  tr -d '\r' <win.crlf >win.out
  return $status
}
nat() { "$cli" "$@" >nat.out 2>&1; }
expect_status() {  # what, wanted, got
  [ "$3" -eq "$2" ] || fail "$1: exit status $3, not $2 ($(cat win.out))"
}

"$sim" --link "$work/display" --quiet >display.log 2>&1 &
pids+=($!)
"$sim" --link "$work/silent" --fault no-answer >silent.log 2>&1 &
pids+=($!)
wait_for '[ -e display ] && [ -e silent ]' || { echo "FAIL: ht527x-sim did not start"; exit 1; }

# The prefix, then the ports; wine reads the mapping when its server starts.
"$wine" cmd /c exit >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$(readlink -f display)" /f >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM2 /t REG_SZ /d "$(readlink -f silent)" /f >/dev/null 2>&1
"$wineserver" -k >/dev/null 2>&1
"$wineserver" -w >/dev/null 2>&1
"$wineserver" -p >/dev/null 2>&1 || true
"$wine" cmd /c exit >/dev/null 2>&1

# The same display, read by both companions: the same words, files and frames.
nat --port "$work/display" read 4025 4; cp nat.out read.native
win --port COM1 read 4025 4; expect_status "read" 0 $?
cmp -s win.out read.native || fail "read over COM1 printed $(cat win.out), native $(cat read.native)"

nat --port "$work/display" --trace native.trace backup native.json
win --port COM1 --trace windows.trace backup windows.json; expect_status "backup" 0 $?
# Both files say when and through which port they were read; the rest must be the same.
same_backup() { grep -v -e '"read at"' -e '"port"' -e '"device"' "$1"; }
diff <(same_backup native.json) <(same_backup windows.json) ||
  fail "the backups over COM1 and over the pty differ"
# A trace line is its time (23 characters and a space), then the frame in hex and in words. A
# loaded machine may make either side repeat an exchange: a broken frame (its fault in
# brackets) and a repeated request are left out of the comparison.
frames() { cut -c25- "$1" | tr -d '\r' | grep -v '\[' | uniq; }
[ -s native.trace ] || fail "no native trace"
diff <(frames native.trace) <(frames windows.trace) >/dev/null ||
  { fail "the backups' frames differ"; diff <(frames native.trace) <(frames windows.trace); }

win --port COM1 write 4026 33; expect_status "write" 0 $?
nat --port "$work/display" read 4026 1
grep -qx '4026 33' nat.out || fail "after the write over COM1 the display holds $(cat nat.out)"
nat --port "$work/display" diff native.json; cp nat.out diff.native
win --port COM1 diff windows.json; expect_status "diff" 3 $?
cmp -s win.out diff.native || fail "diff over COM1 printed $(cat win.out), native $(cat diff.native)"
win --port COM1 restore windows.json; expect_status "restore" 0 $?
nat --port "$work/display" diff native.json
[ $? -eq 0 ] || fail "after the restore over COM1 the display still differs: $(cat nat.out)"

# A missing port, a silent display: the words of Linux, status 1.
win --port COM200 read 4025 4; expect_status "missing port" 1 $?
grep -q 'cannot open COM200: no such device' win.out || fail "missing port said: $(cat win.out)"
win --port COM2 --retries 0 --wait 100 read 4025 4; expect_status "silent display" 1 $?
nat --port "$work/silent" --retries 0 --wait 100 read 4025 4
cmp -s win.out nat.out || fail "silent display said $(cat win.out), native $(cat nat.out)"

# Another copy holds COM2, waiting for an answer: the port is refused as in use. Ctrl-C (wine
# turns SIGINT into the console's Ctrl-C) ends that wait at once, and the port is free again.
"$wine" "$exe" --port COM2 --wait 60000 read 4025 4 >holder.out 2>&1 &
holder=$!
pids+=($holder)
heard=$(grep -c -- '<-' silent.log)
wait_for '[ $(grep -c -- "<-" silent.log) -gt $heard ]' || fail "the holder never sent its request"
win --port COM2 read 4025 4; expect_status "held port" 1 $?
grep -q 'cannot open COM2: in use by another program' win.out || fail "held port said: $(cat win.out)"
kill -INT $holder
stopped_at=$SECONDS
wait $holder
status=$?
[ $status -eq 130 ] || fail "Ctrl-C: exit status $status, not 130 ($(cat holder.out))"
[ $((SECONDS - stopped_at)) -le 5 ] || fail "Ctrl-C took $((SECONDS - stopped_at)) s"
grep -q 'stopped by Ctrl-C' holder.out || fail "Ctrl-C said: $(cat holder.out)"
win --port COM2 --retries 0 --wait 100 read 4025 4
grep -q 'no answer' win.out || fail "after Ctrl-C COM2 is not free: $(cat win.out)"

# Gateways, through Winsock: a native ht527x-sim behind a simulated gateway of each kind, and
# one that refuses the connection.
for kind in tcp mbtcp; do
  "$sim" --listen "$kind://127.0.0.1:0" --quiet >"gateway-$kind.log" 2>&1 &
  pids+=($!)
  wait_for "grep -q '^listening ' gateway-$kind.log" || fail "ht527x-sim --listen $kind did not start"
  url=$(sed -n 's/^listening //p' "gateway-$kind.log")
  nat --port "$url" read 4025 4; cp nat.out gateway.native
  win --port "$url" read 4025 4; expect_status "read through $kind://" 0 $?
  cmp -s win.out gateway.native || fail "read through $url printed $(cat win.out), native $(cat gateway.native)"
done
refused=$(sed -n 's/^listening //p' gateway-tcp.log)
kill "${pids[-2]}"
wait "${pids[-2]}" 2>/dev/null
win --port "$refused" read 4025 4; expect_status "a gateway that refuses" 1 $?
grep -q "cannot connect to 127.0.0.1 port" win.out || fail "a refused gateway said: $(cat win.out)"

if [ $failures -gt 0 ]; then
  echo "$failures checks failed"
  exit 1
fi
echo "ht527x-cli.exe under wine: read, write, backup, diff, restore, missing, held and silent ports, Ctrl-C, tcp:// and mbtcp:// gateways: as native"
