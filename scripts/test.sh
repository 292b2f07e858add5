#!/usr/bin/env bash
# Sets up a Debian machine, builds the test build and runs every test under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

prefix="$PWD/build/test/wineprefix"
ship_prefix="$PWD/build/ship/wineprefix"
# A fatal error is logged, never shown as a modal window that would block CI.
export TIDEWELL_NO_ERROR_WINDOW=1
source scripts/display.sh
prefix_jobs=()
cleanup() {
  # A prefix still being made is abandoned with the processes making it.
  local job
  for job in "${prefix_jobs[@]}"; do kill -- "-$job" 2>/dev/null || true; done
  scripts/wine-run.sh --prefix "$prefix" --stop
  scripts/wine-run.sh --prefix "$ship_prefix" --win32 --stop
  [ -z "$display_pid" ] || kill "$display_pid" 2>/dev/null || true
}
trap cleanup EXIT

# One display and one wineserver per prefix for the whole run keep each test
# start fast. The prefixes are made while the build runs: where 32-bit
# programs run emulated, that takes minutes (the 32-bit tests' fixture waits
# for theirs and reports its failure).
start_display
if scripts/wine-run.sh --win32-emulated; then
  echo "32-bit programs run emulated here (qemu-i386): the 32-bit tests (label win32-emulated) take minutes and repeat less."
fi
setsid scripts/wine-run.sh --prefix "$prefix" --start &
prefix_jobs+=($!)
setsid scripts/wine-run.sh --prefix "$ship_prefix" --win32 --start >/dev/null 2>&1 &
prefix_jobs+=($!)

jobs=$(nproc)
# The shipped DLL must build too: the tests run the 64-bit twin of the same sources.
cmake --preset ship >/dev/null
cmake --build --preset ship -j "$jobs" --target Tidewell ship-smoke tidewell-host
cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"

wait "${prefix_jobs[0]}"
ctest --preset test -j "$jobs"
