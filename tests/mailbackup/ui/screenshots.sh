#!/bin/sh
# Pictures of KeldraMail's main window with a made-up profile: its four
# pages, the choice of a profile, the question before a move of the mail
# folder and its folder dialog (a new folder typed), the restore's question
# (also for a profile with a short path) and what it says at its end, the
# status window during a run and during the copy of a move (with what its
# stop says), the start after a killed move, the first start, in the light
# and the dark style, in German (light and dark), and at twice the scale on
# a 1920x1080 screen (in English and in German):
#   tests/mailbackup/ui/screenshots.sh OUTPUT-FOLDER [BUILD-FOLDER]
# Builds keldra_mailbackup_window_shots and the stand-in main program in
# BUILD-FOLDER (default: build/default) and runs them on a virtual X display
# (xvfb-run, Debian package xvfb). Not run by ctest.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OUTPUT-FOLDER [BUILD-FOLDER]" >&2
  exit 2
fi
out=$1
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${2:-$root/build/default}

command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (apt-get install xvfb xauth)" >&2; exit 1; }
cmake --build "$build" --target keldra_mailbackup_window_shots Keldra
mkdir -p "$out"
# The shots program finds the main program through the suite's configuration.
etc=$(mktemp -d)
trap 'rm -rf "$etc"' EXIT
printf '[Keldra6]\nProgram=%s\n' "$build/bin/Keldra" >"$etc/Keldra6.conf"
export XDG_CONFIG_DIRS="$etc"

# The dialogs must really open, on the X display and not offscreen.
unset KELDRA_NONINTERACTIVE QT_QPA_PLATFORM
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
shots="$build/shots/keldra_mailbackup_window_shots"
small="-screen 0 1366x768x24 -dpi 96"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "$small" "$shots" "$out" light
QT_QPA_PLATFORM=xcb xvfb-run -a -s "$small" "$shots" "$out" dark /dark
QT_QPA_PLATFORM=xcb xvfb-run -a -s "$small" "$shots" "$out" de /lang:de
QT_QPA_PLATFORM=xcb xvfb-run -a -s "$small" "$shots" "$out" de-dark /lang:de /dark
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96" "$shots" "$out" x2
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96" "$shots" "$out" de-x2 /lang:de
