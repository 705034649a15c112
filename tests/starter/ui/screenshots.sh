#!/bin/sh
# Pictures of KeldraStarter (the main window with several groups and where
# it lies on the screen, the dialogs it opens, the log viewer and a run in
# progress, its Stop and the question a close asks) in the light and the
# dark style, in English and German, and at twice the scale in both, for
# looking at; at 1x under openbox, where it is installed, so that the
# application dialog's picture of the screen shows its title bar:
#   tests/starter/ui/screenshots.sh OUTPUT-FOLDER [BUILD-FOLDER]
# Builds keldra_starter_shots in BUILD-FOLDER (default: build/default) and
# runs it on a virtual X display (xvfb-run, Debian package xvfb). Not run by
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
cmake --build "$build" --target keldra_starter_shots Keldra
mkdir -p "$out"

unset KELDRA_NONINTERACTIVE QT_QPA_PLATFORM
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
shots="$build/tests/starter/ui/keldra_starter_shots"
# At 1x with a window manager where openbox is installed, so that the
# pictures of the screen show the windows' title bars.
wm=$(command -v openbox || true)
run_1x() {
  if [ -n "$wm" ]; then
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1366x768x24 -dpi 96" \
      sh -c '"$0" >/dev/null 2>&1 & sleep 1; exec "$@"' "$wm" "$@"
  else
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1366x768x24 -dpi 96" "$@"
  fi
}
for style in light dark; do
  run_1x "$shots" "$out" "$build/bin/Keldra" $style
done
run_1x "$shots" "$out" "$build/bin/Keldra" light de
mkdir -p "$out/2x"
for language in en de; do
  QT_SCALE_FACTOR=2 QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96" \
    "$shots" "$out/2x" "$build/bin/Keldra" light $language
done
