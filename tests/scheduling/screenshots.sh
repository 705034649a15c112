#!/bin/sh
# Pictures of the scheduled-task windows (the wizard's pages, the task list,
# the advanced schedule, the error actions and the shortcut dialogs) in the
# light and the dark style and in German, for looking at:
#   tests/scheduling/screenshots.sh OUTPUT-FOLDER [BUILD-FOLDER]
# Builds keldra_scheduling_shots in BUILD-FOLDER (default: build/default) and
# runs it on a virtual X display (xvfb-run, Debian package xvfb); it writes
# light-*.png, dark-*.png and light-german-*.png into OUTPUT-FOLDER. Not run
# by ctest.
# The virtual screen is 1280x800 unless KELDRA_SHOT_SCREEN names another
# (1366x768); QT_SCALE_FACTOR=2 with KELDRA_SHOT_SCREEN=1920x1080 takes them at
# twice the scale.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OUTPUT-FOLDER [BUILD-FOLDER]" >&2
  exit 2
fi
out=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${2:-$root/build/default}

command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (apt-get install xvfb xauth)" >&2; exit 1; }
cmake --build "$build" --target keldra_scheduling_shots keldra_catalogs
mkdir -p "$out"
screen=${KELDRA_SHOT_SCREEN:-1280x800}

# The windows must really open, on the X display and not offscreen.
unset KELDRA_NONINTERACTIVE QT_QPA_PLATFORM
# In a sanitizer build libdbus's allocations at exit would fail the run.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 ${screen}x24 -dpi 96" \
  "$build/tests/scheduling/keldra_scheduling_shots" "$out"
