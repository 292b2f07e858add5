# Sourced by the scripts that run Windows programs: start_display gives Wine
# a display (a private Xvfb on the first free number from 90 when DISPLAY is
# unset) and sets display_pid to the Xvfb it started ("" when none).
display_pid=""
start_display() {
  [ -z "${DISPLAY:-}" ] || return 0
  local n
  for n in $(seq 90 120); do
    # A lock left by an Xvfb that is gone (killed without its clean-up)
    # frees its number again.
    if [ -e "/tmp/.X$n-lock" ]; then
      local owner
      owner=$(tr -d ' \n' < "/tmp/.X$n-lock" 2>/dev/null || true)
      if [ -n "$owner" ] && kill -0 "$owner" 2>/dev/null; then continue; fi
      rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
    fi
    [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    display_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if [ ! -e "/tmp/.X11-unix/X$n" ] || ! kill -0 "$display_pid" 2>/dev/null; then
      echo "$0: Xvfb did not come up on display :$n" >&2
      exit 1
    fi
    return 0
  done
  echo "$0: no free display number for Xvfb" >&2
  exit 1
}
