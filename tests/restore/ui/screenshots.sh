#!/bin/sh
# Pictures of the restore program's dialogs (the filter dialog, the selection
# preview, the time comparison and the detail information) and of its main
# window (the first start on the whole screen, each source kind, a deep
# folder of long names, a folder of names that are no UTF-8, a run with a
# long result, an archive opened as a folder of the directory page,
# the status window during a scan, the zip page with a partly selected folder
# tree and its file list, the association questions) in the light and the
# dark style, for looking at:
#   tests/restore/ui/screenshots.sh OUTPUT-FOLDER [BUILD-FOLDER]
# Builds keldra_restore_dialog_shots and keldra_restore_window_shots in
# BUILD-FOLDER (default: build/default) and runs them on a virtual X display
# (xvfb-run, Debian package xvfb); they write light-*.png and dark-*.png into
# OUTPUT-FOLDER, the pictures in German as de-*.png (the window's dark ones as
# de-dark-*.png) and the window's at twice the scale (on a 1920x1080 screen)
# as 2x-*.png and de-2x-*.png. Where openbox is installed the main window's
# pictures are taken with its frames, so that those of the whole screen show
# the title bar. Not run by ctest.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OUTPUT-FOLDER [BUILD-FOLDER]" >&2
  exit 2
fi
out=$1
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${2:-$root/build/default}

command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (apt-get install xvfb xauth)" >&2; exit 1; }
cmake --build "$build" --target keldra_restore_dialog_shots keldra_restore_window_shots
mkdir -p "$out"
screen=${KELDRA_SHOT_SCREEN:-1280x800}

# The dialogs must really open, on the X display and not offscreen.
unset KELDRA_NONINTERACTIVE QT_QPA_PLATFORM
# The window's picture program, started by "sh -c" on the display: behind
# a window manager where there is one.
framed='exec "$0" "$@"'
command -v openbox >/dev/null && framed='openbox >/dev/null 2>&1 & sleep 1; exec "$0" "$@"'

# In a sanitizer build libdbus's allocations at exit would fail the run.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 ${screen}x24 -dpi 96" \
  "$build/shots/keldra_restore_dialog_shots" "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 ${screen}x24 -dpi 96" \
  sh -c "$framed" "$build/shots/keldra_restore_window_shots" "$out" "$root/tests/fixtures/restore/make_backups.py"
# The dialogs and the window in German, their numbers and dates as German
# writes them.
german="env LANGUAGE=de LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 ${screen}x24 -dpi 96" $german \
  "$build/shots/keldra_restore_dialog_shots" "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 ${screen}x24 -dpi 96" $german \
  sh -c "$framed" "$build/shots/keldra_restore_window_shots" "$out" "$root/tests/fixtures/restore/make_backups.py"
# The window at twice the scale, in English and in German.
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96" \
  sh -c "$framed" "$build/shots/keldra_restore_window_shots" "$out" "$root/tests/fixtures/restore/make_backups.py"
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96" $german \
  sh -c "$framed" "$build/shots/keldra_restore_window_shots" "$out" "$root/tests/fixtures/restore/make_backups.py"
