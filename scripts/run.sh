#!/usr/bin/env bash
# The main job: builds the plug-in (the x86_64 twin of the shipped DLL) and
# tidewell-host, then runs the host on it: identity, reported latency, the
# measured delay of a click, and the processed output WAV.
# Usage: scripts/run.sh [IN.wav [OUT.wav]] [tidewell-host options...]
#   Without IN.wav the host's 2-second test tone (44100 Hz, one channel per
#   plug-in input) is processed with the factory "Default" program, blocks of
#   512 frames; OUT.wav defaults to build/run/tidewell-out.wav. Any further
#   options go to tidewell-host, e.g.
#   scripts/run.sh in.wav out.wav --param "ADelay0=0.5n" --block 1024
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
jobs=$(tidewell_jobs)
bash scripts/setup.sh

input=""
output="$PWD/build/run/tidewell-out.wav"
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then input=$1; shift; fi
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then output=$1; shift; fi
mkdir -p "$(dirname "$output")"

cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs" --target Tidewell tidewell-host

prefix="$PWD/build/test/wineprefix"
export TIDEWELL_NO_ERROR_WINDOW=1
source scripts/display.sh
# Wine before its display: the desktop process Wine keeps for a few seconds
# after the program would otherwise report its X connection broken.
cleanup() {
  scripts/wine-run.sh --prefix "$prefix" --stop
  [ -z "$display_pid" ] || kill "$display_pid" 2>/dev/null || true
}
trap cleanup EXIT
start_display

args=(build/test/Tidewell.dll --info --click --out "$output")
[ -z "$input" ] || args+=(--in "$input")
scripts/wine-run.sh --prefix "$prefix" build/test/tidewell-host.exe "${args[@]}" "$@"
