#!/bin/sh
# Pictures of the mail settings dialog and of the test-result dialog
# (delivered, failed, and a long report) in the light and the dark style, for
# looking at:
#   tests/mail/screenshots.sh OUTPUT-FOLDER [BUILD-FOLDER]
# Builds keldra_mail_shots in BUILD-FOLDER (default: build/default) and runs it
# on a virtual X display (xvfb-run, Debian package xvfb); it writes
# light-*.png and dark-*.png into OUTPUT-FOLDER. Not run by ctest.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OUTPUT-FOLDER [BUILD-FOLDER]" >&2
  exit 2
fi
out=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${2:-$root/build/default}

command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (apt-get install xvfb xauth)" >&2; exit 1; }
cmake --build "$build" --target keldra_mail_shots
mkdir -p "$out"

# The windows must really open, on the X display and not offscreen.
unset KELDRA_NONINTERACTIVE QT_QPA_PLATFORM
# In a sanitizer build libdbus's allocations at exit would fail the run.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" \
  "$build/tests/mail/keldra_mail_shots" "$out"
