#!/usr/bin/env bash
# Sets up a Debian machine, builds the test build and runs every test under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
# The processors the builds and the tests take, checked before anything starts.
source scripts/jobs.sh
jobs=$(tidewell_jobs)
bash scripts/setup.sh

# One prefix serves every test, the 32-bit ones too (a 64-bit Windows runs
# 32-bit programs as it runs a 32-bit host).
prefix="$PWD/build/test/wineprefix"
# A fatal error is logged, never shown as a modal window that would block CI.
export TIDEWELL_NO_ERROR_WINDOW=1
source scripts/display.sh
prefix_job=
cleanup() {
  # A prefix still being made is abandoned with the processes making it.
  [ -z "$prefix_job" ] || kill -- "-$prefix_job" 2>/dev/null || true
  # The prefix's wineserver, and each lane's with its display.
  scripts/wine-run.sh --prefix "$prefix" --stop
  [ -z "$display_pid" ] || kill "$display_pid" 2>/dev/null || true
}
trap cleanup EXIT

# A display and a wineserver kept for the whole run keep each test start
# fast: the prefix's for the tests that show no window, and for those that
# do, each lane's (scripts/wine-run.sh: its own display and copy of the
# prefix, so that they run side by side). The prefix is made while the
# build runs (where 32-bit programs run emulated, its 32-bit half takes
# minutes), then the lanes from it.
start_display
if scripts/wine-run.sh --win32-emulated; then
  echo "32-bit programs run emulated here (qemu-i386): the 32-bit tests (label win32-emulated) take minutes and repeat less."
fi
setsid bash -c 'scripts/wine-run.sh --prefix "$1" --start && scripts/wine-run.sh --prefix "$1" --start-lanes' \
  bash "$prefix" &
prefix_job=$!

# The shipped DLL must build too: the tests run the 64-bit twin of the same sources.
cmake --preset ship >/dev/null
cmake --build --preset ship -j "$jobs" --target Tidewell ship-smoke tidewell-host thread-ends
cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"

wait "$prefix_job"
prefix_job=
ctest --preset test -j "$jobs"
