#!/bin/sh
# Runs the player for `make run`: in a window when one can be shown,
# otherwise the demo tour headless, with its console, its pictures and its
# sound kept in a folder.
#
#   scripts/run-player.sh EMULATOR FIRMWARE MANIFEST
#
# RUN_SECONDS: board time of the windowed run (default 0: until the window is
# closed). RUN_OUT: the tour's folder (default build/demo). MANIFEST is make's
# MEDIA. A bad value is named by its variable, with status 2; otherwise the
# exit status is the runner's.
set -eu

if [ $# -ne 3 ]; then
    echo "usage: $0 EMULATOR FIRMWARE MANIFEST" >&2
    exit 2
fi
emulator=$1
firmware=$2
media=$3
root=$(cd "$(dirname "$0")/.." && pwd)

# make run's variables, named in the message when their value cannot work.
bad() {
    echo "make run: $1" >&2
    exit 2
}
seconds=${RUN_SECONDS:-0}
printf '%s' "$seconds" | grep -Eq '^[0-9]+([.][0-9]+)?$' ||
    bad "RUN_SECONDS=$seconds: give the window's board time in seconds, a number 0 or more (0: until it is closed)"
[ -e "$media" ] || bad "MEDIA=$media: no such manifest (make media writes build/media/manifest.txt)"
[ -f "$media" ] || bad "MEDIA=$media: not a manifest file"
case $media in
/*) ;;
*) media=$PWD/$media ;;
esac

# The runner itself says whether a window can be shown, and if not, why: a
# display variable may be set and still point at nothing.
if why=$("$emulator" --check-window 2>&1); then
    exec "$emulator" --window --firmware "$firmware" --media "$media" --seconds "$seconds"
fi
echo "make run: ${why#vuzo-emu: --window: }"
echo "make run: playing the demo tour headless instead"

out=${RUN_OUT:-$root/build/demo}
mkdir -p "$out" 2>/dev/null && [ -w "$out" ] || bad "RUN_OUT=$out: cannot make or write that folder"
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
