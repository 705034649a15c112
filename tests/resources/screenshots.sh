#!/bin/sh
# Pictures of the suite's icons for looking at:
#   tests/resources/screenshots.sh OUTPUT-FOLDER [BUILD-FOLDER]
# Builds keldra_icon_shots and the programs in BUILD-FOLDER (default:
# build/default) and writes into OUTPUT-FOLDER
#   icons-light.png, icons-dark.png  every icon at 16, 32 and 64 pixels (the
#                                    16-pixel one also enlarged four times)
#   screen-<Program>.png             each program's window on a virtual X
#                                    display with a window manager (openbox)
#                                    and a tray (trayer): the title bar shows
#                                    the program's icon, the task bar its name
#   tray.png, screen-tray.png        KeldraWatchdog watching a folder from
#                                    the tray, beside the four tray states
# Needs Xvfb (Debian package xvfb), openbox and trayer. Not run by ctest.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OUTPUT-FOLDER [BUILD-FOLDER]" >&2
  exit 2
fi
out=$(mkdir -p "$1" && cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${2:-$root/build/default}
for tool in Xvfb openbox trayer; do
  command -v $tool >/dev/null || { echo "$tool is missing (apt-get install xvfb openbox trayer)" >&2; exit 1; }
done
cmake --build "$build" --target keldra_icon_shots KeldraRestore KeldraStarter KeldraWatchdog KeldraDevice
shots="$build/shots/keldra_icon_shots"
[ -x "$shots" ] || shots="$build/tests/resources/keldra_icon_shots"

home=$(mktemp -d)
pids=
trap 'for pid in $pids; do kill $pid 2>/dev/null || true; done; rm -rf "$home"' EXIT
mkdir -p "$home/config" "$home/data" "$home/runtime" "$home/Documents"
chmod 700 "$home/runtime"
unset KELDRA_NONINTERACTIVE QT_QPA_PLATFORM LANGUAGE
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

QT_QPA_PLATFORM=offscreen "$shots" "$out" icons

display=:$(( 90 + $$ % 500 ))
Xvfb "$display" -screen 0 1366x768x24 -dpi 96 -nolisten tcp >/dev/null 2>&1 &
pids="$pids $!"
sleep 1
export DISPLAY=$display QT_QPA_PLATFORM=xcb
openbox >/dev/null 2>&1 &
pids="$pids $!"
trayer --edge bottom --align right --widthtype pixel --width 160 --height 24 >/dev/null 2>&1 &
pids="$pids $!"
sleep 1

for program in KeldraRestore KeldraStarter KeldraDevice KeldraWatchdog; do
  "$build/bin/$program" >/dev/null 2>&1 &
  pid=$!
  sleep 3
  "$shots" "$out" screen "$program"
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
done

# KeldraWatchdog watching one folder from the tray, beside the three states.
mkdir -p "$home/Watched" "$home/Backup" "$home/config/Keldra6"
printf '[Global]\nDestination=%s\nDestMode=1\nDirCount=1\n[Dir000]\nSource=%s\nBackupMode=1\n' \
  "$home/Backup" "$home/Watched" >"$home/Watched.buj"
printf '[Config]\nCount=1\n[Monitor00]\nBackupTask=%s\nDirectory=%s\nEnabled=1\n' \
  "$home/Watched.buj" "$home/Watched" >"$home/config/Keldra6/KeldraWatchdog.ini"
"$build/bin/KeldraWatchdog" /hide /force >/dev/null 2>&1 &
watchdog=$!
pids="$pids $watchdog"
sleep 5
"$shots" "$out" tray
