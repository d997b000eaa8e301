#!/bin/sh
# Runs the player for `make run`: in a window when one can be shown,
# otherwise the demo tour headless, with its console, its pictures and its
# sound kept in a folder.
#
#   scripts/run-player.sh EMULATOR FIRMWARE MANIFEST
#
# RUN_SECONDS: board time of the windowed run (default 0: until the window is
# closed). RUN_OUT: the tour's folder (default build/demo). The exit status
# is the runner's.
set -eu

if [ $# -ne 3 ]; then
    echo "usage: $0 EMULATOR FIRMWARE MANIFEST" >&2
    exit 2
fi
emulator=$1
firmware=$2
media=$3
root=$(cd "$(dirname "$0")/.." && pwd)
case $media in
/*) ;;
*) media=$PWD/$media ;;
esac

# The runner itself says whether a window can be shown, and if not, why: a
# display variable may be set and still point at nothing.
if why=$("$emulator" --check-window 2>&1); then
    exec "$emulator" --window --firmware "$firmware" --media "$media" --seconds "${RUN_SECONDS:-0}"
fi
echo "make run: ${why#vuzo-emu: --window: }"
echo "make run: playing the demo tour headless instead"

out=${RUN_OUT:-$root/build/demo}
mkdir -p "$out"
out=$(cd "$out" && pwd)
# The script's pictures go beside it, so the tour runs from a copy in the folder.
cp "$root/demo/tour.txt" "$out/tour.txt"
rm -f "$out"/[0-9][0-9]-*.png "$out/sound.wav" "$out/console.txt"
echo "make run: the tour's console, pictures and sound go to $out/"

status_file=$out/.status
rm -f "$status_file"
# The board's console (standard output) into the file as well; the runner's
# own status comes out of the pipe through a file.
{
    status=0
    "$emulator" --firmware "$firmware" --media "$media" --script "$out/tour.txt" --wav "$out/sound.wav" ||
        status=$?
    echo "$status" >"$status_file"
} | tee "$out/console.txt"
status=$(cat "$status_file" 2>/dev/null || echo 1)
rm -f "$status_file"

if [ "$status" -eq 0 ]; then
    echo "make run: the demo tour's console (console.txt), pictures and sound (sound.wav) are in $out/"
else
    echo "make run: the demo tour stopped with status $status (see the lines above); what it made is in $out/"
fi
exit "$status"
