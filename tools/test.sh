#!/usr/bin/env bash
# Installs what is missing, builds everything, runs the whole test suite, then builds the
# Debian package and runs its programs from it; then the same for the companion for Windows.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2
ctest --test-dir build --output-on-failure -j2
bash tools/package-check.sh build
# The companion for Windows, built with mingw-w64 and tested under wine (skipped, with a line
# saying so, where those cannot be installed).
bash tools/windows.sh
