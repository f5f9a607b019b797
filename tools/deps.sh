#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the run command need.
# Idempotent and quiet: packages already there are not touched.
set -euo pipefail

# dpkg-dev: dpkg-shlibdeps, with which cpack finds the Debian package's library dependencies.
# socat, python3-pymodbus: independent network peers for the gateway tests (a transparent TCP
# bridge to the simulated display's pty, a Modbus TCP server), on the loopback only; pymodbus
# imports the serial modules (python3-serial-asyncio) even for its TCP server.
# libxcb1-dev: the window layer writes a blank title for an empty caption on X11 itself; the
# title test reads titles from its own Xvfb (xvfb) through it.
# mbpoll: a Modbus master nobody here wrote, driving the simulated display while the bus
# monitor listens on its tap.
# ser2net and python3-serial (whose examples hold an RFC 2217 server): serial servers that the
# companion sets the line of (rfc2217://), in front of the simulated display's pty.
packages=(cmake g++ make pkg-config qt6-base-dev libgl-dev libxcb1-dev libgtest-dev libgmock-dev
          libbenchmark-dev libcli11-dev nlohmann-json3-dev xvfb xauth fonts-dejavu-core dpkg-dev
          mbpoll socat python3-pymodbus python3-serial-asyncio ser2net python3-serial)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "deps: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "deps: installing ${missing[*]} with apt-get (the first time takes a few minutes)"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
