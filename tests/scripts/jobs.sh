#!/usr/bin/env bash
# TIDEWELL_JOBS bounds what the scripts take: the display lanes
# (scripts/wine-run.sh --lane-count: half of it, 1 to 6, unless
# TIDEWELL_DISPLAY_LANES is set) and the builds of scripts/run.sh,
# scripts/bench.sh, scripts/retake-references.sh and scripts/build.sh (every
# processor when unset); a value that is no whole number of 1 or more stops
# each of them before it builds, naming the value. The build scripts run in
# a copy of the scripts whose set-up, display, Wine, CMake and CTest only
# write down how they were called.
# Usage: jobs.sh SOURCE-DIR
set -u
source_dir=$1
failed=0
fail() {
  echo "jobs: $*"
  failed=1
}

processors=$(nproc)
half=$((processors / 2))
[ "$half" -ge 1 ] || half=1
[ "$half" -le 6 ] || half=6

# The lanes: TIDEWELL_JOBS TIDEWELL_DISPLAY_LANES expected ("-" unset).
while read -r jobs lanes expected; do
  env=(env -u TIDEWELL_JOBS -u TIDEWELL_DISPLAY_LANES)
  [ "$jobs" = - ] || env+=("TIDEWELL_JOBS=$jobs")
  [ "$lanes" = - ] || env+=("TIDEWELL_DISPLAY_LANES=$lanes")
  got=$("${env[@]}" bash "$source_dir/scripts/wine-run.sh" --lane-count 2>&1)
  code=$?
  if [ "$expected" = refused ]; then
    [ "$code" -ne 0 ] && [[ "$got" == *"TIDEWELL_JOBS=$jobs: give a whole number"* ]] ||
      fail "lanes with TIDEWELL_JOBS=$jobs: expected a refusal naming it, got exit $code: $got"
  elif [ "$code" -ne 0 ] || [ "$got" != "$expected" ]; then
    fail "lanes with TIDEWELL_JOBS=$jobs TIDEWELL_DISPLAY_LANES=$lanes: expected $expected, got exit $code: $got"
  fi
done <<EOF
- - $half
1 - 1
3 - 1
5 - 2
8 - 4
40 - 6
2 3 3
- 2 2
x - refused
0 - refused
EOF

# The build scripts, in a copy with the tools they call written down.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/tree/scripts" "$dir/bin"
for script in run.sh bench.sh retake-references.sh build.sh jobs.sh; do
  cp "$source_dir/scripts/$script" "$dir/tree/scripts/"
done
log="$dir/calls.log"
echo 'exit 0' >"$dir/tree/scripts/setup.sh"
printf 'display_pid=""\nstart_display() { :; }\n' >"$dir/tree/scripts/display.sh"
for tool in cmake ctest; do
  printf '#!/usr/bin/env bash\necho "%s $*" >>"%s"\n' "$tool" "$log" >"$dir/bin/$tool"
  chmod +x "$dir/bin/$tool"
done
printf '#!/usr/bin/env bash\necho "wine-run $*" >>"%s"\n' "$log" >"$dir/tree/scripts/wine-run.sh"
chmod +x "$dir/tree/scripts/wine-run.sh"

# SCRIPT [ARGS...] as the user runs it.
for call in "run.sh" "bench.sh alloc" "retake-references.sh" "build.sh"; do
  read -r -a words <<<"$call"
  for jobs in - 3 x; do
    : >"$log"
    env=(env -u TIDEWELL_JOBS "PATH=$dir/bin:$PATH")
    [ "$jobs" = - ] || env+=("TIDEWELL_JOBS=$jobs")
    out=$(cd "$dir/tree" && "${env[@]}" bash "scripts/${words[0]}" "${words[@]:1}" 2>&1)
    code=$?
    builds=$(grep '^cmake --build' "$log")
    if [ "$jobs" = x ]; then
      [ "$code" -ne 0 ] && [ -z "$builds" ] && [[ "$out" == *"TIDEWELL_JOBS=x: give a whole number"* ]] ||
        fail "$call with TIDEWELL_JOBS=x: expected a refusal before any build, got exit $code, builds: $builds; $out"
      continue
    fi
    want=$processors
    [ "$jobs" = - ] || want=$jobs
    if [ "$code" -ne 0 ] || [ -z "$builds" ]; then
      fail "$call with TIDEWELL_JOBS=$jobs: exit $code, builds: $builds; $out"
      continue
    fi
    while IFS= read -r build; do
      [[ " $build " == *" -j $want "* ]] ||
        fail "$call with TIDEWELL_JOBS=$jobs: a build not bounded to $want jobs: $build"
    done <<<"$builds"
  done
done

[ "$failed" -eq 0 ] && echo "jobs: the lanes and every build script keep to TIDEWELL_JOBS"
exit "$failed"
