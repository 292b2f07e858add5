#!/usr/bin/env bash
# Builds the benchmark build (preset bench: the test build's code without its
# test-only checks) and runs the benchmarks' full figures under Wine, printing
# each one's output with the machine's load and the run's wall time.
# Usage: scripts/bench.sh [NAME...]
#   NAME: alloc chunks guard callout gfx layout text pairing kernels
#   convolution graph fft plugin render link editor (default: all of them,
#   in that order; editor, a 10,000-gesture session, takes tens of minutes).
set -euo pipefail
cd "$(dirname "$0")/.."

all=(alloc chunks guard callout gfx layout text pairing kernels convolution graph fft plugin render link editor)
names=("$@")
[ ${#names[@]} -gt 0 ] || names=("${all[@]}")
for name in "${names[@]}"; do
  if ! [[ " ${all[*]} " == *" $name "* ]]; then
    echo "$0: unknown benchmark '$name' (one of: ${all[*]})" >&2
    exit 2
  fi
done
source scripts/jobs.sh
jobs=$(tidewell_jobs)
bash scripts/setup.sh

build=build/bench
prefix="$PWD/$build/wineprefix"
export TIDEWELL_NO_ERROR_WINDOW=1
source scripts/display.sh
prefix_job=
cleanup() {
  [ -z "$prefix_job" ] || kill -- "-$prefix_job" 2>/dev/null || true
  scripts/wine-run.sh --prefix "$prefix" --stop
  [ -z "$display_pid" ] || kill "$display_pid" 2>/dev/null || true
}
trap cleanup EXIT

# The prefix is made while the build runs, as in scripts/test.sh.
start_display
setsid scripts/wine-run.sh --prefix "$prefix" --start &
prefix_job=$!

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs"

wait "$prefix_job"
prefix_job=

for name in "${names[@]}"; do
  case "$name" in
    fft) cmd=("$build/bench/fft-host/bench_fft") ;;
    plugin) cmd=(scripts/wine-run.sh --prefix "$prefix" "$build/tidewell-host.exe" "$build/Tidewell.dll" --bench --bench-param ADelay0) ;;
    *) cmd=(scripts/wine-run.sh --prefix "$prefix" "$build/bench/bench_$name.exe") ;;
  esac
  echo "=== $name: ${cmd[*]}"
  echo "load at start:$(uptime | sed 's/.*load average://')"
  start=$(date +%s)
  # Each runs as a Wine user of its own, whose per-user store starts empty:
  # a long editor session leaves that store changed.
  TIDEWELL_WINE_USER="bench-$name" "${cmd[@]}" || echo "=== $name ended with exit code $?"
  echo "load at end:$(uptime | sed 's/.*load average://')"
  echo "=== $name took $(($(date +%s) - start)) s"
done
