#!/usr/bin/env bash
# Sets up a Debian machine, builds the test build and runs every test under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
# The shipped DLL must build too: the tests run the 64-bit twin of the same sources.
cmake --preset ship >/dev/null
cmake --build --preset ship -j "$jobs" --target Tidewell ship-smoke tidewell-host
cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"

prefix="$PWD/build/test/wineprefix"
# A fatal error is logged, never shown as a modal window that would block CI.
export TIDEWELL_NO_ERROR_WINDOW=1
source scripts/display.sh
cleanup() {
  scripts/wine-run.sh --prefix "$prefix" --stop
  scripts/wine-run.sh --prefix "$PWD/build/ship/wineprefix" --win32 --stop
  [ -z "$display_pid" ] || kill "$display_pid" 2>/dev/null || true
}
trap cleanup EXIT

# One display and one wineserver for the whole run keep each test start fast.
start_display
scripts/wine-run.sh --prefix "$prefix" --start

if scripts/wine-run.sh --win32-emulated; then
  echo "32-bit programs run emulated here (qemu-i386): the 32-bit tests (label win32-emulated) take minutes and repeat less."
fi
ctest --preset test -j "$jobs"
