#!/usr/bin/env bash
# Runs a Windows program under Wine: CTest's emulator for the test build.
# Usage: wine-run.sh --prefix DIR [--win32] program.exe [args...]
#        wine-run.sh --prefix DIR --start   (create the prefix, keep a wineserver alive)
#        wine-run.sh --prefix DIR --stop    (stop that wineserver)
#        wine-run.sh --win32-emulated       (exit 0 when 32-bit programs run emulated here)
# The prefix lives in the build tree, so every build tree has its own Windows.
# --win32 runs 32-bit programs (the shipped DLL) in a 32-bit prefix.
# With TIDEWELL_WINE_USER=NAME in the environment the program, and every
# program it starts, runs as the prefix's user NAME with an emptied profile:
# a test's own per-user data store, which no other test disturbs or sees.
# On a kernel that runs no 32-bit code, qemu-user runs them (scripts/setup.sh
# registers it): every 32-bit program start then costs tens of seconds.
# TIDEWELL_WIN32_EMULATED=1 takes that path on any machine (the loader runs
# through qemu-i386-static), =0 never counts a run as emulated.
set -euo pipefail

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

# ensure_prefix [keep]: makes the prefix when it has none; with "keep" a
# persistent wineserver is left running with its services.
ensure_prefix() {
  local keep=${1:-}
  mkdir -p "$(dirname "$WINEPREFIX")"
  local managed=('HKCU\Software\Wine\X11 Driver' /v Managed /d N /f)
  (
    flock 9
    if [ -f "$WINEPREFIX/system.reg" ]; then
      # A server killed before it saved the registry loses the value: put it
      # back (the server saves what it holds within half a minute).
      grep -q '^"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null ||
        "${wine[@]}" reg add "${managed[@]}" </dev/null >/dev/null 2>&1 9>&- || true
    else
      log="$WINEPREFIX.boot.log"
      # The first program of a new prefix waits five minutes at most for the
      # prefix's boot, which goes on when it gives up: emulated, the boot
      # takes longer. So wait for the whole boot to end, then try the prefix.
      "${wine[@]}" wineboot -i >"$log" 2>&1 || echo "wine-run.sh: wineboot -i ended with exit code $?" >>"$log"
      "$wineserver" -w || true
      # Kept from here, the session the next step boots serves the tests:
      # emulated, every boot of one costs minutes.
      # (Without the lock: a server or service holding it would block every
      # later run.)
      [ -z "$keep" ] || "$wineserver" -p >/dev/null 2>&1 9>&- || true
      # Without a window manager on Xvfb, Wine waits seconds for every managed
      # window it destroys; tests open and close many.
      # Tried twice: under qemu a process of a booting session sometimes crashes.
      if ! "${wine[@]}" reg add "${managed[@]}" </dev/null >>"$log" 2>&1 9>&- &&
        ! "${wine[@]}" reg add "${managed[@]}" </dev/null >>"$log" 2>&1 9>&-; then
        echo "wine-run.sh: creating the Wine prefix $WINEPREFIX failed; wineboot said:" >&2
        tail -n 20 "$log" >&2
        [ -z "$keep" ] || "$wineserver" -k >/dev/null 2>&1 || true
        rm -rf "$WINEPREFIX"
        exit 1
      fi
      [ -n "$keep" ] || "$wineserver" -w
      if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "wine-run.sh: wineboot left no registry in $WINEPREFIX; see $log" >&2
        exit 1
      fi
    fi
  ) 9>"$WINEPREFIX.lock"
}

case "${1:-}" in
  --start)
    # Services started without a display could never open windows; without
    # one, every run starts its own display and Wine instead.
    if [ -z "${DISPLAY:-}" ]; then
      ensure_prefix
      exit 0
    fi
    ensure_prefix keep
    "$wineserver" -p >/dev/null 2>&1 || true
    # Start the prefix's services now, detached from our output: started by
    # the first test they would hold CTest's output pipe open for ever.
    if ! "${wine[@]}" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1; then
      echo "wine-run.sh: Wine cannot run a program in $WINEPREFIX on display $DISPLAY" >&2
      exit 1
    fi
    exit 0 ;;
  --stop)
    "$wineserver" -k >/dev/null 2>&1 || true
    exit 0 ;;
  "")
    echo "no program given" >&2
    exit 2 ;;
esac

ensure_prefix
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
  "${wine[@]}" "$@"
  rc=$?
else
  # The desktop process Wine starts for the first program that needs a
  # desktop inherits that program's standard error and outlives it while
  # other programs use the desktop: on a pipe it would keep the caller
  # (CTest) waiting for the end of output until the last of them ends.
  errlog=$(mktemp)
  "${wine[@]}" "$@" 2>"$errlog"
  rc=$?
  cat "$errlog" >&2
  rm -f "$errlog"
fi
[ "$rc" -eq 0 ] || printf 'wine-run.sh: %s ended with exit code %d\n' "${1##*/}" "$rc" >&2
exit "$rc"
