#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build directory of their own and runs each one
# for a bounded time. Exits non-zero when a target does not build or finds a crash; the input
# that crashed is left in the build directory (crash-*).
#
#   bash tests/fuzz/run.sh            # from the repository root, or from anywhere
#   HT527X_FUZZ_SECONDS=5 bash tests/fuzz/run.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${HT527X_FUZZ_BUILD:-$root/build-fuzz}"
seconds="${HT527X_FUZZ_SECONDS:-30}"
jobs="${HT527X_FUZZ_JOBS:-2}"
targets=(fuzz_reply fuzz_request fuzz_backup_file fuzz_command_line fuzz_monitor)
# Where a target starts from besides its own corpus, and the words it builds inputs of.
declare -A seeds=([fuzz_backup_file]="$root/tests/cli/data"
                  [fuzz_command_line]="$root/tests/fuzz/seeds/command-line")
declare -A dicts=([fuzz_backup_file]="$root/tests/fuzz/backup-file.dict"
                  [fuzz_command_line]="$root/tests/fuzz/command-line.dict")

if ! command -v clang++ >/dev/null; then
  echo "run.sh: clang++ not found" >&2
  exit 1
fi

# Every library the targets use is instrumented too, so that the fuzzer sees their branches.
cmake -S "$root" -B "$build" \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer" \
  -DHT527X_FUZZ=ON -DHT527X_BENCH=OFF -DHT527X_SANITIZE=OFF
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

status=0
for target in "${targets[@]}"; do
  corpus="$build/tests/fuzz/corpus/$target"
  mkdir -p "$corpus"
  options=()
  if [[ -n "${dicts[$target]:-}" ]]; then options+=(-dict="${dicts[$target]}"); fi
  # New inputs go to the first folder only: the seeds in the source tree are read, not written.
  folders=("$corpus")
  if [[ -n "${seeds[$target]:-}" ]]; then folders+=("${seeds[$target]}"); fi
  echo "== $target: ${seconds} s"
  if ! "$build/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="$build/tests/fuzz/$target-" "${options[@]}" "${folders[@]}"; then
    echo "== $target FAILED" >&2
    status=1
  fi
done
exit "$status"
