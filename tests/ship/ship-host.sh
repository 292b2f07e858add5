#!/usr/bin/env bash
# The shipped 32-bit DLL as a host meets it, in as few i686 tidewell-host
# processes as the checks allow (where 32-bit programs run emulated, each
# start costs about a minute of processor):
#   - one run: the DLL's identity and latency (10000 samples), the delay of
#     a click through it against that latency, a bank chunk restored into a
#     fresh instance with identical output; then the editor opens (440 x
#     320), its screenshot is taken after 5 idle calls, the first "Sample
#     delay" knob (its thousands) is dragged up (under the re-centring
#     distance), so its digit SDelay3 becomes 1, in one edit gesture; the
#     quick preset list activates the Factory ROM's "256" (its three digits
#     6, 5 and 2) and the editor closes, leaving no window behind;
#   - a second run: the click delay with the digit the drag left is 1000
#     samples shorter than the factory 10000.
# Every check says what failed; the last line says all passed.
# Usage: ship-host.sh WINE-RUN PREFIX SHIP-DIR SECONDS (of tone)
set -u
wine_run=$1 prefix=$2 ship=$3 seconds=$4
script="$ship/ship-host-script.txt"
shot="$ship/ship-editor.png"
rm -f "$shot"
printf 'frames 5\nshot Z:%s\nframes 3\ndrag 55 242 55 212 6\nframes 2\nparams\nclick 124 47\nframes 8\nclick 100 90\nframes 8\nclick 270 186\nframes 8\nparams\nclose\n' \
  "$shot" >"$script"
failed=0
fail() {
  echo "ship-host: $*"
  failed=1
}
# has TEXT REGEX: some line of TEXT matches the extended REGEX.
has() { printf '%s\n' "$1" | grep -Eq "$2"; }

# Each run's output is shown as it comes (a run ended for its time leaves
# what it printed) and kept for the checks.
run=$(set -o pipefail; "$wine_run" --prefix "$prefix" "$ship/tidewell-host.exe" "$ship/Tidewell.dll" --info --click \
  --chunk-check --seconds "$seconds" --editor --script "Z:$script" 2>&1 | tee /dev/stderr)
code=$?
run=${run//$'\r'/}
[ "$code" = 0 ] || fail "the first run ended with exit code $code"
has "$run" '^latency: 10000 samples \(initialDelay' || fail "the DLL does not report a latency of 10000 samples"
has "$run" '^click delay: 10000 samples on all 8 outputs' || fail "the click is not 10000 samples late on all 8 outputs"
has "$run" '^reported latency: .*; they agree' || fail "the click delay and the reported latency differ"
has "$run" '^chunk check: bank chunk of [0-9]+ bytes restored into a fresh instance; outputs identical' ||
  fail "a bank chunk restored into a fresh instance does not give the same output"
has "$run" '^editor: 440 x 320 pixels, open' || fail "the editor did not open at 440 x 320"
has "$run" '^screenshot: .*ship-editor\.png \(440 x 320\)' && [ -s "$shot" ] ||
  fail "no 440 x 320 screenshot of the editor"
has "$run" '^editor: closed$' || fail "the editor did not close"
# The editor's parameter lists (--info lists them first).
session=$(printf '%s\n' "$run" | sed -n '/^editor: .* pixels, open/,$p')
digit=$(printf '%s\n' "$session" | sed -n 's/^ *#8 SDelay3 = \([0-9]*\) (.*/\1/p' | head -n 1)
[ "$digit" = 1 ] || fail "SDelay3 is '$digit' after the drag, not 1"
has "$session" 'host calls: automate x[0-9]*, beginEdit x1, endEdit x1' || fail "the host did not see one edit gesture"
preset=""
for n in 5 6 7; do
  preset="$preset$(printf '%s\n' "$session" | sed -n "s/^ *#$n SDelay[0-9] = \([0-9]*\) (.*/\1/p" | tail -n 1)"
done
[ "$preset" = 652 ] || fail "the Factory ROM's 256 left the digits '$preset', not 652"

click=$(set -o pipefail; "$wine_run" --prefix "$prefix" "$ship/tidewell-host.exe" "$ship/Tidewell.dll" --click \
  --param "SDelay3=$digit" 2>&1 | tee /dev/stderr)
code=$?
click=${click//$'\r'/}
[ "$code" = 0 ] || fail "the second run ended with exit code $code"
has "$click" '^click delay: 9000 samples on all 8 outputs' || fail "the click delay did not follow the digit"

[ "$failed" = 0 ] && echo "ship-host: every check passed: latency and click 10000 samples, the chunk restored," \
  "the editor shot at 440 x 320, SDelay3 dragged to 1, click delay 9000 samples; preset 256 activated"
exit "$failed"
