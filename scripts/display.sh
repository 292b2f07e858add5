# Sourced by the scripts that run Windows programs: start_display gives Wine
# a display (a private Xvfb on the first free number from 90 when DISPLAY is
# unset) and sets display_pid to the Xvfb it started ("" when none).
display_pid=""
start_display() {
  [ -z "${DISPLAY:-}" ] || return 0
  if ! start_xvfb; then
    echo "$0: no free display number for Xvfb" >&2
    exit 1
  fi
  export DISPLAY
}

# start_xvfb: starts an Xvfb on the first free display number from 90 and
# sets DISPLAY and display_pid to it; false when none would come up. The
# Xvfb keeps none of the caller's files open (a lock or CTest's pipes).
start_xvfb() {
  local n
  for n in $(seq 90 140); do
    # A lock left by an Xvfb that is gone (killed without its clean-up)
    # frees its number again.
    if [ -e "/tmp/.X$n-lock" ]; then
      local owner
      owner=$(tr -d ' \n' < "/tmp/.X$n-lock" 2>/dev/null || true)
      if [ -n "$owner" ] && kill -0 "$owner" 2>/dev/null; then continue; fi
      rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
    fi
    [ -e "/tmp/.X11-unix/X$n" ] && continue
    # In a session of its own, a child of nobody's: the program that
    # started it may end, the display stays.
    display_pid=$( (setsid Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 7>&- 8>&- 9>&- &
      echo $!))
    DISPLAY=":$n"
    # Up once its socket is there and its lock names it: another Xvfb may
    # have taken the number meanwhile, and this one then ends.
    local _
    for _ in $(seq 100); do
      if [ -e "/tmp/.X11-unix/X$n" ] &&
        [ "$(tr -d ' \n' < "/tmp/.X$n-lock" 2>/dev/null)" = "$display_pid" ]; then
        return 0
      fi
      kill -0 "$display_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$display_pid" 2>/dev/null || true
    display_pid=""
  done
  return 1
}
