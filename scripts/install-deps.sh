#!/bin/sh
# Installs the Debian packages the build needs, if any is missing: as root
# directly, otherwise through sudo, otherwise it names the command to run.
# With the argument "fuzz", those of `make fuzz` too: clang with libFuzzer
# (clang 17 or later: the sources use C++20's deduction for aggregates),
# and llvm-19 for the symbolizer that names the functions in its reports.
set -eu

PACKAGES="make cmake g++ pkg-config gcc-arm-none-eabi libnewlib-arm-none-eabi binutils-arm-none-eabi \
libpng-dev libjpeg-dev libfreetype-dev fonts-dejavu-core imagemagick \
libunicorn-dev libelf-dev libcli11-dev libgtest-dev libsndfile1-dev libsamplerate0-dev libsdl2-dev \
xvfb xdotool x11-apps pulseaudio pulseaudio-utils gdb-multiarch \
picocom socat tmux sigrok-cli gtkwave lcov libdw-dev ccache nettle-dev zlib1g-dev"
if [ "${1:-}" = fuzz ]; then
    PACKAGES="$PACKAGES clang-19 libclang-rt-19-dev llvm-19"
fi

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

echo "Installing missing packages:$missing"
if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    SUDO="sudo"
else
    echo "error: these packages are missing and I cannot install them without root:" >&2
    echo "    sudo apt-get update && sudo apt-get install -y$missing" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# apt's own progress goes to a log, shown only if it fails (VERBOSE=1: shown).
if [ -n "${VERBOSE:-}" ]; then
    # shellcheck disable=SC2086
    $SUDO apt-get update -q && $SUDO apt-get install -y -q --no-install-recommends $missing
    exit
fi
log=$(mktemp "${TMPDIR:-/tmp}/vuzo-deps.XXXXXX")
trap 'rm -f "$log"' EXIT
# shellcheck disable=SC2086
if ! { $SUDO apt-get update -q && $SUDO apt-get install -y -q --no-install-recommends $missing; } >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "error: apt-get could not install:$missing (the lines above are its last)" >&2
    exit 1
fi
echo "Installed:$missing"
