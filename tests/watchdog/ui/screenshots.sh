#!/bin/sh
# Pictures of KeldraWatchdog for looking at: the main window with three
# monitors and log lines, the tray menu, the status window, the hint window
# and the start screen, and the tray icon with its tip and the status window
# while a watched folder is gone and while a file waits too long, in the
# light and the dark style, in German and at twice the scale:
#   tests/watchdog/ui/screenshots.sh OUTPUT-FOLDER [BUILD-FOLDER]
# Builds keldra_watchdog_shots in BUILD-FOLDER (default: build/default) and
# runs it on a virtual X display (xvfb-run, Debian package xvfb) with a tray
# host (trayer, where installed) in a private home; it writes light-*.png,
# dark-*.png, de-*.png and 2x-*.png into OUTPUT-FOLDER. Not run by ctest.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OUTPUT-FOLDER [BUILD-FOLDER]" >&2
  exit 2
fi
out=$(mkdir -p "$1" && cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${2:-$root/build/default}

command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (apt-get install xvfb xauth)" >&2; exit 1; }
cmake --build "$build" --target keldra_watchdog_shots

unset KELDRA_NONINTERACTIVE QT_QPA_PLATFORM
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
shots="$build/shots/keldra_watchdog_shots"
shoot() { # variant, screen, extra environment..., -- program options...
  variant=$1 screen=$2
  shift 2
  home=$(mktemp -d)
  mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb "$@" \
    xvfb-run -a -s "-screen 0 ${screen}x24 -dpi 96" sh -c '
      if command -v trayer >/dev/null; then
        trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
        tray=$!
        sleep 1
      fi
      "$@"
      status=$?
      [ -z "${tray:-}" ] || kill "$tray" 2>/dev/null
      exit $status' sh "$shots" "$out" "$variant" $options
  rm -rf "$home"
}
options= shoot light 1366x768
options=/dark shoot dark 1366x768
options=/lang:de shoot de 1366x768
options= shoot 2x 1920x1080 QT_SCALE_FACTOR=2
