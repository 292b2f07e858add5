#!/usr/bin/env bash
# One knob drag on the shipped 32-bit DLL: the i686 host opens the editor and
# drags the first "Sample delay" knob (its thousands) up (under the re-centring distance), so
# its digit SDelay3 becomes 1; the click delay measured with the parameters
# the editor left is then 1000 samples shorter than the factory 10000. Then
# the quick preset list activates the Factory ROM's "256" (its three digits
# 6, 5 and 2) and the editor closes.
# Usage: knob-drag.sh WINE-RUN PREFIX SHIP-DIR
set -u
wine_run=$1 prefix=$2 ship=$3
script="$ship/knob-drag-script.txt"
printf 'frames 3\ndrag 55 242 55 212 6\nframes 2\nparams\nclick 124 47\nframes 8\nclick 100 90\nframes 8\nclick 270 186\nframes 8\nparams\nclose\n' > "$script"
drag=$("$wine_run" --prefix "$prefix" "$ship/tidewell-host.exe" "$ship/Tidewell.dll" --editor --script "Z:$script" 2>&1)
echo "$drag"
digit=$(printf '%s\n' "$drag" | sed -n 's/^ *#8 SDelay3 = \([0-9]*\) (.*/\1/p' | head -n 1)
if [ "$digit" != 1 ]; then
  echo "knob-drag: SDelay3 is '$digit' after the drag, not 1"
  exit 1
fi
printf '%s\n' "$drag" | grep -q 'host calls: automate x[0-9]*, beginEdit x1, endEdit x1' ||
  { echo "knob-drag: the host did not see one edit gesture"; exit 1; }
preset=""
for n in 5 6 7; do
  preset="$preset$(printf '%s\n' "$drag" | sed -n "s/^ *#$n SDelay[0-9] = \([0-9]*\) (.*/\1/p" | tail -n 1)"
done
if [ "$preset" != 652 ]; then
  echo "knob-drag: the Factory ROM's 256 left the digits '$preset', not 652"
  exit 1
fi
click=$("$wine_run" --prefix "$prefix" "$ship/tidewell-host.exe" "$ship/Tidewell.dll" --click --param "SDelay3=$digit" 2>&1)
echo "$click"
printf '%s\n' "$click" | grep -q '^click delay: 9000 samples on all 8 outputs' ||
  { echo "knob-drag: the click delay did not follow the digit"; exit 1; }
echo "knob-drag: SDelay3 dragged to 1, click delay 9000 samples; preset 256 activated"
