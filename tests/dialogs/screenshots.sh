#!/bin/sh
# Pictures of every kind of shared dialog (with short, long and German
# texts), the progress bars, the status window and the folder and list
# dialogs in the light and the dark style, for looking at:
#   tests/dialogs/screenshots.sh OUTPUT-FOLDER [BUILD-FOLDER]
# Builds keldra_dialog_shots, keldra_progress_shots and
# keldra_folder_list_shots in BUILD-FOLDER (default: build/default) and runs them on a virtual X display of 1280 x 800
# (xvfb-run, Debian package xvfb); they write light-*.png and dark-*.png into
# OUTPUT-FOLDER. Not run by ctest.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OUTPUT-FOLDER [BUILD-FOLDER]" >&2
  exit 2
fi
out=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${2:-$root/build/default}

command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (apt-get install xvfb xauth)" >&2; exit 1; }
cmake --build "$build" --target keldra_dialog_shots keldra_progress_shots keldra_folder_list_shots keldra_catalogs
mkdir -p "$out"

# The boxes must really open, on the X display and not offscreen.
unset KELDRA_NONINTERACTIVE QT_QPA_PLATFORM
# In a sanitizer build libdbus's allocations at exit would fail the run.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" \
  "$build/tests/dialogs/keldra_dialog_shots" "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" \
  "$build/tests/dialogs/keldra_progress_shots" "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" \
  "$build/tests/dialogs/keldra_folder_list_shots" "$out"
