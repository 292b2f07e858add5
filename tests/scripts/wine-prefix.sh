#!/usr/bin/env bash
# What scripts/wine-run.sh makes of a Wine prefix and its lane that a run
# left behind, in a prefix of this test's own made as scripts/test.sh makes
# it (the prefix, then its lanes, in a process group of their own), and
# stopped as its Ctrl-C stops it (the group ended, then --stop):
#   - a first run stopped while Windows' own files are laid, or their
#     32-bit half: the prefix has no mark at either point, and the next
#     run's prefix runs 64-bit and 32-bit programs, and so does its lane.
#     A run decides on the mark alone, so the prefix is stopped and made
#     again once, at the later point (a make costs minutes where 32-bit
#     programs run emulated);
#   - a run stopped while it copies the lane: the next run's lane runs;
#   - a Wine upgrade (the update stamps of the Wine before): a program in
#     the lane leaves the lane a copy of the prefix as Wine updated it, not
#     a lane updated on its own through the files it shares;
#   - a test folder left in the lane's temporary folder by a run stopped
#     before it removed it is gone once the lane starts again.
# Every wait is for what it checks, bounded.
# Usage: wine-prefix.sh WINE-RUN DIR (DIR is emptied, and removed at the end)
set -u
wine_run=$1 dir=$2
prefix="$dir/wineprefix"
lane="$dir/lanes/1/wineprefix"
export TIDEWELL_DISPLAY_LANES=1
unset CTEST_RESOURCE_GROUP_0_DISPLAY TIDEWELL_LANE TIDEWELL_WINE_USER
failed=0
fail() {
  echo "wine-prefix: $*"
  failed=1
}

job=""
stop() {
  [ -z "$job" ] || kill -- "-$job" 2>/dev/null
  [ -z "$job" ] || wait "$job" 2>/dev/null
  job=""
  "$wine_run" --prefix "$prefix" --stop
}
trap 'stop; rm -rf "$dir"' EXIT

# A run's making of the prefix and its lane, as scripts/test.sh starts it.
start_making() {
  # shellcheck disable=SC2016 # expanded by the inner shell
  setsid bash -c '"$0" --prefix "$1" --start && "$0" --prefix "$1" --start-lanes' "$wine_run" "$prefix" \
    </dev/null >>"$dir.log" 2>&1 &
  job=$!
}

# interrupt WHAT CONDITION [UNMARKED...]: the making stopped once CONDITION
# holds; on the way, the prefix has no mark yet when each UNMARKED
# condition holds (checked as it comes, in order).
interrupt() {
  local what=$1 condition=$2 _
  shift 2
  for _ in $(seq 30000); do
    while [ $# -gt 0 ] && eval "$1"; do
      [ ! -e "$prefix/.tidewell-made" ] || fail "$what: the prefix was marked whole once $1"
      shift
    done
    if [ $# = 0 ] && eval "$condition"; then
      stop
      return
    fi
    if ! kill -0 "$job" 2>/dev/null; then
      fail "$what: the making ended before it could be stopped there"
      stop
      return
    fi
    sleep 0.02
  done
  fail "$what: the making never came there"
  stop
}

# runs WHAT: the next run makes what is missing; then programs of Windows'
# own run, 64-bit and 32-bit in the prefix (the shipped DLL's tests run
# there), and 32-bit in the lane.
runs() {
  start_making
  wait "$job" || fail "$1: the next run's making failed (see $dir.log)"
  job=""
  "$wine_run" --prefix "$prefix" 'C:\windows\system32\cmd.exe' /c exit 0 ||
    fail "$1: the next run's prefix runs no 64-bit program"
  "$wine_run" --prefix "$prefix" 'C:\windows\syswow64\cmd.exe' /c exit 0 ||
    fail "$1: the next run's prefix runs no 32-bit program"
  TIDEWELL_LANE=any "$wine_run" --prefix "$prefix" 'C:\windows\syswow64\cmd.exe' /c exit 0 ||
    fail "$1: the next run's lane runs no program"
  stop
}

rm -rf "$dir" "$dir.log"
windows="$prefix/drive_c/windows"
what="a first run stopped while Windows' own files are laid, or their 32-bit half"
mkdir -p "$dir"
start_making
# shellcheck disable=SC2016 # expanded when checked
interrupt "$what" '[ -e "$windows/syswow64/kernel32.dll" ]' \
  '[ -e "$windows/system32/kernel32.dll" ]' '[ -e "$windows/syswow64/kernel32.dll" ]'
runs "$what"

what="a run stopped while it copies the lane"
rm -rf "$dir/lanes"
start_making
# shellcheck disable=SC2016 # expanded when checked
interrupt "$what" '[ -d "$lane.new" ]'
runs "$what"

what="a Wine upgrade"
stamp() { tr -d '\r\n' <"$1/.update-timestamp"; }
old=$(($(stamp "$prefix") - 1))
printf '%s\r\n' "$old" >"$prefix/.update-timestamp"
printf '%s\r\n' "$old" >"$lane/.update-timestamp"
TIDEWELL_LANE=any "$wine_run" --prefix "$prefix" 'C:\windows\system32\cmd.exe' /c exit 0 ||
  fail "$what: the lane runs no program"
stop
if [ "$(stamp "$lane")" != "$(stamp "$prefix")" ]; then
  fail "$what: the lane was updated apart from the prefix whose files it shares" \
    "(stamps $(stamp "$lane") and $(stamp "$prefix"))"
fi

what="a test folder left behind"
left="$lane/drive_c/users/$(id -un)/Temp/zemfile-1-1-1"
mkdir -p "$left"
echo left >"$left/file"
TIDEWELL_LANE=any "$wine_run" --prefix "$prefix" 'C:\windows\system32\cmd.exe' /c exit 0 ||
  fail "$what: the lane runs no program"
stop
[ ! -e "$left" ] || fail "$what: the lane kept $left"

[ "$failed" = 0 ] && echo "wine-prefix: every interrupted or outdated prefix and lane was made whole"
exit "$failed"
