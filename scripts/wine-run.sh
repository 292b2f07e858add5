#!/usr/bin/env bash
# Runs a Windows program under Wine: CTest's emulator for the test build.
# Usage: wine-run.sh --prefix DIR [--win32] program.exe [args...]
#        wine-run.sh --prefix DIR --start   (create the prefix, keep a wineserver alive)
#        wine-run.sh --prefix DIR --stop    (stop that wineserver)
# The prefix lives in the build tree, so every build tree has its own Windows.
# --win32 runs 32-bit programs (the shipped DLL) in a 32-bit prefix.
# With TIDEWELL_WINE_USER=NAME in the environment the program, and every
# program it starts, runs as the prefix's user NAME with an emptied profile:
# a test's own per-user data store, which no other test disturbs or sees.
set -euo pipefail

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
# crashing test must end with an exit code, not wait in winedbg.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}"

if [ "$arch" = win32 ]; then
  wine=/usr/lib/wine/wine
  if [ ! -x "$wine" ]; then
    echo "wine-run.sh: 32-bit Wine (wine32:i386) is not installed; scripts/setup.sh installs it" >&2
    exit 1
  fi
else
  wine=/usr/lib/wine/wine64
  [ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
fi
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

ensure_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      log="$WINEPREFIX.boot.log"
      if ! "$wine" wineboot -i >"$log" 2>&1 || ! "$wineserver" -w; then
        echo "wine-run.sh: creating the Wine prefix $WINEPREFIX failed; wineboot said:" >&2
        tail -n 20 "$log" >&2
        rm -rf "$WINEPREFIX"
        exit 1
      fi
      # Without a window manager on Xvfb, Wine waits seconds for every managed
      # window it destroys; tests open and close many.
      if ! "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$log" 2>&1; then
        echo "wine-run.sh: could not set up the Wine prefix $WINEPREFIX (registry); see $log" >&2
        rm -rf "$WINEPREFIX"
        exit 1
      fi
      "$wineserver" -w
      if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "wine-run.sh: wineboot left no registry in $WINEPREFIX; see $log" >&2
        exit 1
      fi
    fi
  ) 9>"$WINEPREFIX.lock"
}

case "${1:-}" in
  --start)
    ensure_prefix
    # Services started without a display could never open windows; without
    # one, every run starts its own display and Wine instead.
    [ -n "${DISPLAY:-}" ] || exit 0
    "$wineserver" -p >/dev/null 2>&1 || true
    # Start the prefix's services now, detached from our output: started by
    # the first test they would hold CTest's output pipe open for ever.
    if ! "$wine" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1; then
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
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$wine" "$@"
fi
# A program that ends badly says so: a crash under WINEDEBUG=-all prints
# nothing, and CTest shows only "Failed".
set +e
"$wine" "$@"
rc=$?
[ "$rc" -eq 0 ] || printf 'wine-run.sh: %s ended with exit code %d\n' "${1##*/}" "$rc" >&2
exit "$rc"
