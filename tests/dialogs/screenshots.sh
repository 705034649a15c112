#!/bin/sh
# Pictures of every shared dialog and control in the light and the dark
# style, for looking at:
#   tests/dialogs/screenshots.sh OUTPUT-FOLDER [BUILD-FOLDER]
# Builds the picture programs in BUILD-FOLDER (default: build/default) and
# runs each on a virtual X display of 1280 x 800 (xvfb-run, Debian package
# xvfb); they write light-*.png, dark-*.png and print-page*.png into
# OUTPUT-FOLDER:
#   keldra_dialog_shots       message boxes, choice, input, memo, password,
#                             status and list windows with short, long and
#                             German texts
#   keldra_progress_shots     the progress bars
#   keldra_showmemo_shots     the text viewer, its code-page list and find
#                             dialog, pages 1 and 2 of a print
#   keldra_folder_list_shots  the folder browser and file list, the text
#                             input and character table, the history and
#                             string list editors
#   keldra_control_shots      number edits and the range error box, the
#                             check-box combo and group box, the history
#                             combo and menu, the placeholder picker
#   keldra_clock_shots        the clock progress control
# Not run by ctest.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OUTPUT-FOLDER [BUILD-FOLDER]" >&2
  exit 2
fi
out=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${2:-$root/build/default}
shots="keldra_dialog_shots keldra_progress_shots keldra_showmemo_shots keldra_folder_list_shots
       keldra_control_shots keldra_clock_shots"

command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (apt-get install xvfb xauth)" >&2; exit 1; }
# shellcheck disable=SC2086 # one target per word
cmake --build "$build" --target $shots keldra_catalogs
mkdir -p "$out"

# The windows must really open, on the X display and not offscreen.
unset KELDRA_NONINTERACTIVE QT_QPA_PLATFORM
# In a sanitizer build libdbus's allocations at exit would fail the run.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
for shot in $shots; do
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" "$build/tests/dialogs/$shot" "$out"
done
