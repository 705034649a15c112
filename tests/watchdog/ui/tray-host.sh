#!/bin/sh
# Runs the window tests of KeldraWatchdog on a virtual X display with a tray
# host, so that the tray icon really shows and the status window finds it:
#   tray-host.sh TEST-PROGRAM
# Exits with 77 (skipped) where Xvfb or the tray host trayer (Debian
# packages xvfb, trayer) is missing.
set -eu
test=$1
command -v Xvfb >/dev/null && command -v trayer >/dev/null || { echo "Xvfb or trayer missing: skipped"; exit 77; }
home=$(mktemp -d)
trap 'kill $tray $xvfb 2>/dev/null || true; rm -rf "$home"' EXIT
mkdir -p "$home/config" "$home/data" "$home/runtime"
chmod 700 "$home/runtime"
display=:$(( 90 + $$ % 500 ))
Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
DISPLAY=$display trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
tray=$!
sleep 1
unset QT_QPA_PLATFORM
# On a display Qt reaches the session bus, whose library keeps allocations to
# the end; leaks are looked for in the offscreen run of the same tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export DISPLAY=$display QT_QPA_PLATFORM=xcb HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  XDG_RUNTIME_DIR="$home/runtime" KELDRA_WATCHDOG_TRAY_HOST=1
"$test"
