#!/usr/bin/env bash
# Runs a Windows program under Wine: CTest's emulator for the test build.
# Usage: wine-run.sh --prefix DIR [--win32] program.exe [args...]
#        wine-run.sh --prefix DIR --start   (create the prefix, keep a wineserver alive)
#        wine-run.sh --prefix DIR --stop    (stop that wineserver)
#        wine-run.sh --prefix DIR --start-lanes   (make every lane, below, and start it)
#        wine-run.sh --win32-emulated       (exit 0 when 32-bit programs run emulated here)
#        wine-run.sh --lane-count           (print how many lanes the tests get here)
# The prefix lives in the build tree, so every build tree has its own Windows;
# DIR is this script's own: one stopped while being made (a mark is written
# last) is made again.
# Lanes: a program that shows windows, when CTest gives it a "display" (its
# resource groups: CTEST_RESOURCE_GROUP_0_DISPLAY=id:N,slots:1) or when
# TIDEWELL_LANE=any asks for the first lane free, runs in lane N: an Xvfb
# and a copy of the prefix (DIR's folder/lanes/N/), so that its own
# wineserver keeps its windows, its foreground window, its cursor and its
# clipboard apart from every other program's. A lane is made on its first use
# and kept while it copies the prefix as it is (made again after the prefix
# was, or Wine updated it); --stop stops every lane's wineserver and Xvfb
# with the prefix's.
# TIDEWELL_DISPLAY_LANES=N sets the number of lanes (else half the
# processors, or of TIDEWELL_JOBS when set, 1 to 6).
# --win32 runs 32-bit programs (the shipped DLL) in a 32-bit prefix.
# With TIDEWELL_WINE_USER=NAME in the environment the program, and every
# program it starts, runs as the prefix's user NAME with an emptied profile:
# a test's own per-user data store, which no other test disturbs or sees.
# On a kernel that runs no 32-bit code, qemu-user runs them (scripts/setup.sh
# registers it): every 32-bit program start then costs tens of seconds.
# TIDEWELL_WIN32_EMULATED=1 takes that path on any machine (the loader runs
# through qemu-i386-static), =0 never counts a run as emulated.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/jobs.sh"

# True when 32-bit programs run through qemu: forced, or an enabled binfmt
# entry hands i386 programs to it (the kernel asks binfmt_misc first).
win32_emulated() {
  case "${TIDEWELL_WIN32_EMULATED:-}" in
    1) return 0 ;;
    0) return 1 ;;
  esac
  local binfmt=/proc/sys/fs/binfmt_misc entry
  [ "$(cat "$binfmt/status" 2>/dev/null)" = enabled ] || return 1
  for entry in "$binfmt"/*; do
    case "${entry##*/}" in register | status) continue ;; esac
    [ "$(head -n 1 "$entry" 2>/dev/null)" = enabled ] || continue
    grep -q '^interpreter .*qemu-i386' "$entry" 2>/dev/null && return 0
  done
  return 1
}

if [ "${1:-}" = "--win32-emulated" ]; then
  win32_emulated
  exit
fi

# The lanes the tests that show windows share out: half the processors the
# run takes (tidewell_jobs), as each lane's test has its wineserver and often
# its Xvfb busy beside it.
lane_count() {
  local n=${TIDEWELL_DISPLAY_LANES:-} jobs
  if ! [[ "$n" =~ ^[0-9]+$ ]] || [ "$n" -lt 1 ]; then
    jobs=$(tidewell_jobs) || exit 2
    n=$((jobs / 2))
    [ "$n" -ge 1 ] || n=1
    [ "$n" -le 6 ] || n=6
  fi
  echo "$n"
}

if [ "${1:-}" = "--lane-count" ]; then
  lane_count
  exit 0
fi

if [ "${1:-}" != "--prefix" ] || [ -z "${2:-}" ]; then
  echo "usage: $0 --prefix DIR (program [args...] | --start | --stop)" >&2
  exit 2
fi
export WINEPREFIX="$2"
shift 2
arch=win64
if [ "${1:-}" = "--win32" ]; then
  arch=win32
  shift
fi

export WINEDEBUG=-all
export WINEARCH=$arch
# No Mono or Gecko install prompts in a fresh prefix, and no debugger: a
# crashing test must end with an exit code, not wait in winedbg. No menu
# builder either: it writes desktop menu entries, and under emulation its
# start at every Wine session costs most of a minute.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe,winemenubuilder.exe=d}"

if [ "$arch" = win32 ]; then
  wine=(/usr/lib/wine/wine)
  if [ ! -x "${wine[0]}" ]; then
    echo "wine-run.sh: 32-bit Wine (wine32:i386) is not installed; scripts/setup.sh installs it" >&2
    exit 1
  fi
  if [ "${TIDEWELL_WIN32_EMULATED:-}" = 1 ] && ! TIDEWELL_WIN32_EMULATED= win32_emulated; then
    # Forced on a kernel that runs 32-bit code: the loader runs emulated,
    # and with no exec of its preloader the program stays in the emulator.
    if ! command -v qemu-i386-static >/dev/null; then
      echo "wine-run.sh: TIDEWELL_WIN32_EMULATED=1 needs qemu-i386-static (Debian's qemu-user-static)" >&2
      exit 1
    fi
    wine=(qemu-i386-static "${wine[0]}")
    export WINELOADERNOEXEC=1
  fi
else
  wine=(/usr/lib/wine/wine64)
  [ -x "${wine[0]}" ] || wine=("$(command -v wine64 || command -v wine)")
fi
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

# A prefix is whole once it has this mark, written last: a prefix stopped
# while being made has a registry all the same (its server saves what it
# holds when killed), without Windows' own files or their 32-bit half.
# Its text is new at each make, so that a lane tells which make it copied.
made_mark=.tidewell-made

# What Wine writes in a prefix's .update-timestamp (a line ending in CR LF)
# once the prefix is updated to the Wine installed: the time of Debian's
# wine.inf. Empty where that file is elsewhere (no update is foreseen then).
wine_stamp() {
  stat -c %Y /usr/share/wine/wine.inf 2>/dev/null || true
}

# ensure_prefix [keep]: makes the prefix when it is not whole; with "keep"
# a persistent wineserver is left running with its services.
ensure_prefix() {
  local keep=${1:-}
  mkdir -p "$(dirname "$WINEPREFIX")"
  local managed=('HKCU\Software\Wine\X11 Driver' /v Managed /d N /f)
  (
    flock 9
    if [ -f "$WINEPREFIX/$made_mark" ]; then
      # A server killed before it saved the registry loses the value: put it
      # back (the server saves what it holds within half a minute). After a
      # Wine upgrade the prefix's first program updates it, and waits for
      # that: here, under the lock, before a lane compares its copy.
      local stamp
      stamp=$(wine_stamp)
      if ! grep -q '^"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null ||
        { [ -n "$stamp" ] && [ "$(tr -d '\r\n' 2>/dev/null <"$WINEPREFIX/.update-timestamp")" != "$stamp" ]; }; then
        "${wine[@]}" reg add "${managed[@]}" </dev/null >/dev/null 2>&1 7>&- 8>&- 9>&- || true
      fi
    else
      if [ -e "$WINEPREFIX" ]; then
        # Stopped while being made: made again, once its server has gone
        # (saving its registry as it goes).
        "$wineserver" -k >/dev/null 2>&1 7>&- 8>&- 9>&- || true
        "$wineserver" -w 7>&- 8>&- 9>&- || true
        rm -rf "$WINEPREFIX"
      fi
      log="$WINEPREFIX.boot.log"
      # The first program of a new prefix waits five minutes at most for the
      # prefix's boot, which goes on when it gives up: emulated, the boot
      # takes longer. So wait for the whole boot to end, then try the prefix.
      "${wine[@]}" wineboot -i >"$log" 2>&1 7>&- 8>&- || echo "wine-run.sh: wineboot -i ended with exit code $?" >>"$log"
      "$wineserver" -w || true
      # Kept from here, the session the next step boots serves the tests:
      # emulated, every boot of one costs minutes.
      # (Without the lock: a server or service holding it would block every
      # later run.)
      [ -z "$keep" ] || "$wineserver" -p >/dev/null 2>&1 7>&- 8>&- 9>&- || true
      # Without a window manager on Xvfb, Wine waits seconds for every managed
      # window it destroys; tests open and close many.
      # Tried twice: under qemu a process of a booting session sometimes crashes.
      if ! "${wine[@]}" reg add "${managed[@]}" </dev/null >>"$log" 2>&1 7>&- 8>&- 9>&- &&
        ! "${wine[@]}" reg add "${managed[@]}" </dev/null >>"$log" 2>&1 7>&- 8>&- 9>&-; then
        echo "wine-run.sh: creating the Wine prefix $WINEPREFIX failed; wineboot said:" >&2
        tail -n 20 "$log" >&2
        [ -z "$keep" ] || "$wineserver" -k >/dev/null 2>&1 || true
        rm -rf "$WINEPREFIX"
        exit 1
      fi
      # The 32-bit tests need the prefix's 32-bit half (a 32-bit prefix is
      # all of it): a 32-bit program of Windows' own runs before the mark.
      local cmd32='C:\windows\syswow64\cmd.exe'
      [ "$arch" = win64 ] || cmd32='C:\windows\system32\cmd.exe'
      if ! "${wine[@]}" "$cmd32" /c exit 0 </dev/null >>"$log" 2>&1 7>&- 8>&- 9>&- &&
        ! "${wine[@]}" "$cmd32" /c exit 0 </dev/null >>"$log" 2>&1 7>&- 8>&- 9>&-; then
        echo "wine-run.sh: the Wine prefix $WINEPREFIX runs no 32-bit program; see $log" >&2
        [ -z "$keep" ] || "$wineserver" -k >/dev/null 2>&1 || true
        rm -rf "$WINEPREFIX"
        exit 1
      fi
      [ -n "$keep" ] || "$wineserver" -w
      if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "wine-run.sh: wineboot left no registry in $WINEPREFIX; see $log" >&2
        exit 1
      fi
      echo "$(date +%s.%N) $$" >"$WINEPREFIX/$made_mark"
    fi
  ) 9>"$WINEPREFIX.lock"
}

# server_running: whether the prefix's wineserver runs (it holds the lock
# of its folder under /tmp, named after the prefix's device and inode;
# Debian's Wine names the folder's parent in the prefix's "wineserver").
server_running() {
  local tmp lock inode
  tmp="${TMPDIR:-/tmp}/.wine-$(id -u)"
  [ ! -r "$WINEPREFIX/wineserver" ] || tmp="/tmp/$(cat "$WINEPREFIX/wineserver")"
  lock="$tmp/server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")/lock"
  [ -e "$lock" ] || return 1
  inode=$(stat -c %i "$lock")
  awk -v inode="$inode" '$2 == "POSIX" { n = split($6, f, ":"); if (f[n] == inode) found = 1 }
    END { exit !found }' /proc/locks
}

# start_session: a persistent wineserver for the prefix with its services,
# started detached from our output (started by the first test they would
# hold CTest's output pipe open for ever) and with none of our locks open.
start_session() {
  "$wineserver" -p >/dev/null 2>&1 7>&- 8>&- 9>&- || true
  if ! "${wine[@]}" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 7>&- 8>&- 9>&-; then
    echo "wine-run.sh: Wine cannot run a program in $WINEPREFIX on display $DISPLAY" >&2
    return 1
  fi
}

base_prefix=$WINEPREFIX
lanes_dir="$(dirname "$base_prefix")/lanes"

# copy_prefix FROM TO: a prefix for a lane. Windows' own programs and
# libraries are only read: hard links to FROM's; the registry, the prefix
# user's profile and every other file are copies. The test users' profiles
# (made and emptied by their runs meanwhile) and the pointer to FROM's
# server folder are left out.
copy_prefix() {
  local from=$1 to=$2 entry user
  rm -rf "$to"
  mkdir -p "$to/drive_c/users"
  cp -a "$from/dosdevices" "$from/.update-timestamp" "$from/$made_mark" "$from"/*.reg "$to/"
  for entry in "$from/drive_c"/*; do
    [ "${entry##*/}" = users ] || cp -al "$entry" "$to/drive_c/"
  done
  for user in "$(id -un)" Public; do
    [ ! -d "$from/drive_c/users/$user" ] || cp -a "$from/drive_c/users/$user" "$to/drive_c/users/"
  done
  find "$to/drive_c" -type f -links +1 ! \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.sys' -o \
    -iname '*.drv' -o -iname '*.ocx' -o -iname '*.cpl' -o -iname '*.acm' -o -iname '*.ax' -o -iname '*.tlb' -o \
    -iname '*.nls' -o -iname '*.ttf' -o -iname '*.ttc' -o -iname '*.fon' \) \
    -exec sh -c 'for f; do cp -p "$f" "$f.copy" && mv -f "$f.copy" "$f"; done' sh {} +
}

# lane_xvfb DIR: the pid of the lane's Xvfb when it runs, else nothing.
lane_xvfb() {
  local pid
  pid=$(cat "$1/xvfb.pid" 2>/dev/null || true)
  [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ] && echo "$pid"
  return 0
}

# ensure_lane N: lane N's display, prefix and session, made when missing
# (under the lane's lock); then DISPLAY and WINEPREFIX name them.
ensure_lane() {
  local lane=$1 dir="$lanes_dir/$1"
  mkdir -p "$lanes_dir"
  (
    flock 8
    DISPLAY=$(cat "$dir/display" 2>/dev/null || true)
    if [ -z "$(lane_xvfb "$dir")" ] || [ -z "$DISPLAY" ] || [ ! -e "/tmp/.X11-unix/X${DISPLAY#:}" ]; then
      mkdir -p "$dir"
      # Numbers are taken one lane at a time.
      (
        flock 9
        source "$(dirname "$0")/display.sh"
        if ! start_xvfb; then
          echo "wine-run.sh: no free display number for lane $lane's Xvfb" >&2
          exit 1
        fi
        echo "$DISPLAY" >"$dir/display"
        echo "$display_pid" >"$dir/xvfb.pid"
      ) 9>"$lanes_dir/displays.lock" || exit 1
      DISPLAY=$(cat "$dir/display")
      # A session kept from the display before has lost it.
      [ ! -f "$dir/wineprefix/system.reg" ] ||
        WINEPREFIX="$dir/wineprefix" "$wineserver" -k >/dev/null 2>&1 7>&- 8>&- 9>&- || true
    fi
    export DISPLAY
    # The prefix whole and up to date first (made when no run made it yet).
    (ensure_prefix) || exit 1
    # A lane is a copy of the prefix as it is now, made under a new name:
    # one copied from an earlier make, or from before Wine updated the
    # prefix, is made again. Wine would update a lane in place, and so the
    # files it shares with the prefix and every other lane.
    if ! cmp -s "$base_prefix/$made_mark" "$dir/wineprefix/$made_mark" ||
      ! cmp -s "$base_prefix/.update-timestamp" "$dir/wineprefix/.update-timestamp"; then
      copy_prefix "$base_prefix" "$dir/wineprefix.new" || exit 1
      if [ -d "$dir/wineprefix" ]; then
        WINEPREFIX="$dir/wineprefix" "$wineserver" -k >/dev/null 2>&1 7>&- 8>&- 9>&- || true
        WINEPREFIX="$dir/wineprefix" "$wineserver" -w 7>&- 8>&- 9>&- || true
        rm -rf "$dir/wineprefix"
      fi
      mv "$dir/wineprefix.new" "$dir/wineprefix"
    fi
    export WINEPREFIX="$dir/wineprefix"
    if ! server_running; then
      # No program of the lane runs: the test folders its runs left in its
      # temporary folder go (the tests that show a file dialog themselves
      # leave theirs, empty; a stopped run leaves every one).
      rm -rf "$WINEPREFIX"/drive_c/users/*/Temp/zemfile-*
      start_session || exit 1
    fi
    # Without a window manager on Xvfb (see ensure_prefix).
    ensure_prefix
  ) 8>"$dir.lock" || exit 1
  DISPLAY=$(cat "$dir/display")
  export DISPLAY WINEPREFIX="$dir/wineprefix"
}

# stop_lanes: every lane's wineserver and Xvfb.
stop_lanes() {
  local dir pid
  for dir in "$lanes_dir"/*/; do
    [ -d "$dir" ] || continue
    [ ! -f "$dir/wineprefix/system.reg" ] || WINEPREFIX="$dir/wineprefix" "$wineserver" -k >/dev/null 2>&1 || true
    pid=$(lane_xvfb "$dir")
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    rm -f "$dir/xvfb.pid" "$dir/display"
  done
}

# The lane of this run: CTest's, or with TIDEWELL_LANE=any the first one
# no other run holds (waiting while all are held). Every run in a lane
# holds it (a lock of its own, which no program of the run inherits).
lane=""
if [[ "${CTEST_RESOURCE_GROUP_0_DISPLAY:-}" =~ ^id:([0-9]+), ]]; then
  lane=${BASH_REMATCH[1]}
fi
take_lane() {
  if [ -n "$lane" ]; then
    mkdir -p "$lanes_dir"
    exec 7>"$lanes_dir/$lane.busy"
    flock 7
    return
  fi
  local count n
  count=$(lane_count)
  mkdir -p "$lanes_dir"
  for (( ; ; )); do
    for n in $(seq 1 "$count"); do
      exec 7>"$lanes_dir/$n.busy"
      if flock -n 7; then
        lane=$n
        return
      fi
      exec 7>&-
    done
    sleep 0.5
  done
}

case "${1:-}" in
  --start)
    if [ -n "$lane" ]; then
      take_lane
      ensure_lane "$lane"
      exit 0
    fi
    # Services started without a display could never open windows; without
    # one, every run starts its own display and Wine instead.
    if [ -z "${DISPLAY:-}" ]; then
      ensure_prefix
      exit 0
    fi
    ensure_prefix keep
    start_session || exit 1
    exit 0 ;;
  --start-lanes)
    # The prefix first, then the lanes side by side.
    (ensure_prefix) || exit 1
    for n in $(seq 1 "$(lane_count)"); do
      CTEST_RESOURCE_GROUP_0_DISPLAY="id:$n,slots:1" "$0" --prefix "$base_prefix" --start &
    done
    status=0
    for job in $(jobs -p); do wait "$job" || status=1; done
    exit "$status" ;;
  --stop)
    "$wineserver" -k >/dev/null 2>&1 || true
    stop_lanes
    exit 0 ;;
  "")
    echo "no program given" >&2
    exit 2 ;;
esac

if [ -n "$lane" ] || [ "${TIDEWELL_LANE:-}" = any ]; then
  take_lane
  ensure_lane "$lane"
else
  ensure_prefix
fi
user=${TIDEWELL_WINE_USER:-}
if [ -n "$user" ]; then
  # Never the prefix's own user or the shared profile: this empties it.
  if ! [[ "$user" =~ ^[A-Za-z0-9_][A-Za-z0-9_.-]*$ ]] || [ "$user" = "${USER:-$(id -un)}" ] || [ "$user" = Public ]; then
    echo "wine-run.sh: TIDEWELL_WINE_USER must be a plain name other than the prefix's own user, not '$user'" >&2
    exit 2
  fi
  # Wine makes a user's profile folders only when its wineserver starts, and
  # without the application-data folder the user has no store at all.
  profile="$WINEPREFIX/drive_c/users/$user"
  rm -rf "$profile"
  mkdir -p "$profile/AppData/Roaming" "$profile/AppData/Local"
  # Wine takes the user from $USER; programs started later inherit it (a
  # child given another USER hangs at its start under Wine 8).
  export USER=$user
fi
# Windows that tests open need a display; start a private one when there is none.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "${wine[@]}" "$@"
fi
# A program that ends badly says so: a crash under WINEDEBUG=-all prints
# nothing, and CTest shows only "Failed".
set +e
if [ -t 2 ]; then
  "${wine[@]}" "$@" 7>&-
  rc=$?
else
  # The desktop process Wine starts for the first program that needs a
  # desktop inherits that program's standard error and outlives it while
  # other programs use the desktop: on a pipe it would keep the caller
  # (CTest) waiting for the end of output until the last of them ends.
  errlog=$(mktemp)
  "${wine[@]}" "$@" 2>"$errlog" 7>&-
  rc=$?
  cat "$errlog" >&2
  rm -f "$errlog"
fi
[ "$rc" -eq 0 ] || printf 'wine-run.sh: %s ended with exit code %d\n' "${1##*/}" "$rc" >&2
exit "$rc"
