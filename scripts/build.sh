#!/usr/bin/env bash
# Sets up a Debian machine and builds the plug-in: the shipped 32-bit DLL
# (build/ship/Tidewell.dll) and its 64-bit twin (build/test/Tidewell.dll).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
jobs=$(tidewell_jobs)
bash scripts/setup.sh

cmake --preset ship >/dev/null
cmake --build --preset ship -j "$jobs" --target Tidewell
cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs" --target Tidewell

echo "Built build/ship/Tidewell.dll (i686) and build/test/Tidewell.dll (x86_64)."
