#!/usr/bin/env bash
# Retakes every reference image of the host tests after a deliberate change
# of the editor's looks: builds the test build, runs the host tests (the
# CTest tests host.*) with TIDEWELL_RETAKE=1 (each reference comparison
# writes its shot over the reference beside the test when they differ),
# copies the references so written into tests/host/fixtures, then runs the
# host tests again as usual.
# Look at every image git lists as changed before committing it.
# Usage: scripts/retake-references.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
jobs=$(tidewell_jobs)

prefix="$PWD/build/test/wineprefix"
beside="$PWD/build/test/tests"  # where the host test runs, beside its references
export TIDEWELL_NO_ERROR_WINDOW=1
source scripts/display.sh
stamp=
cleanup() {
  [ -z "$stamp" ] || rm -f "$stamp"
  scripts/wine-run.sh --prefix "$prefix" --stop
  [ -z "$display_pid" ] || kill "$display_pid" 2>/dev/null || true
}
trap cleanup EXIT

cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs" --target test_host
start_display
scripts/wine-run.sh --prefix "$prefix" --start

stamp=$(mktemp)
TIDEWELL_RETAKE=1 ctest --preset test -R '^host\.' || true
retaken=0
while IFS= read -r -d '' image; do
  cp "$image" tests/host/fixtures/
  echo "retook tests/host/fixtures/${image##*/}"
  retaken=$((retaken + 1))
done < <(find "$beside" -maxdepth 1 -name '*.png' ! -name '*.actual.png' ! -name '*.diff.png' \
  -newer "$stamp" -print0)
echo "$retaken reference images retaken"

ctest --preset test -R '^host\.'
