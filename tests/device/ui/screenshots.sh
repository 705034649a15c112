#!/bin/sh
# Pictures of KeldraDevice's main window (a phone chosen with two folders
# selected, the settings controls at work, the list of types never
# compressed, the question of Reset, a backup in progress and cancelled, the
# device's own node chosen, a card reader chosen and backed up, the file
# dialog of a new task) in the light and the dark style, in German and at
# twice the scale, for looking at:
#   tests/device/ui/screenshots.sh OUTPUT-FOLDER [BUILD-FOLDER]
# Builds keldra_device_window_shots in BUILD-FOLDER (default: build/default)
# and runs it on a virtual X display (xvfb-run, Debian package xvfb) of
# 1366x768, and of 1920x1080 for the doubled scale; it writes light-*.png,
# dark-*.png, light-de-*.png and light-2x-*.png into OUTPUT-FOLDER. Not run by
# ctest.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OUTPUT-FOLDER [BUILD-FOLDER]" >&2
  exit 2
fi
out=$1
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${2:-$root/build/default}

command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (apt-get install xvfb xauth)" >&2; exit 1; }
cmake --build "$build" --target keldra_device_window_shots
mkdir -p "$out"

# The window must really show, on the X display and not offscreen.
unset KELDRA_NONINTERACTIVE QT_QPA_PLATFORM
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
shots=$build/shots/keldra_device_window_shots
normal="-screen 0 1366x768x24 -dpi 96"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "$normal" "$shots" "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "$normal" "$shots" "$out" /dark
QT_QPA_PLATFORM=xcb xvfb-run -a -s "$normal" "$shots" "$out" /lang:de
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96" "$shots" "$out"
