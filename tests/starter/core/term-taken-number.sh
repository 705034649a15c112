#!/bin/sh
# Runs in a PID namespace of its own, where this shell is the first process
# and the number the next process gets can be chosen:
#   term-taken-number.sh WINDOW_PROGRAM STARTER FOLDER
# On a virtual display of its own, a window program forks and ends; its
# child keeps the connection and the window, which still name the ended
# program's number. Another window program then takes that number, and a
# third one is an honest program. KeldraStarter /force /term /logmode:1
# Daily runs; then each line "<name> runs" tells what is still running.
# Exit code 77: the number cannot be chosen here.
set -u
Window=$1 Starter=$2 Folder=$3

# Lines in File, once there are N (a busy machine gets a minute).
lines() {
  i=0
  while [ "$(wc -l < "$1" 2>/dev/null || echo 0)" -lt "$2" ] && [ $i -lt 600 ]; do
    sleep 0.1
    i=$((i + 1))
  done
}

Xvfb -displayfd 3 -nolisten tcp -noreset -ac -screen 0 640x480x24 3>"$Folder/display" 2>/dev/null &
lines "$Folder/display" 1
DISPLAY=:$(head -n 1 "$Folder/display")
export DISPLAY

"$Window" Forked fork >"$Folder/forked" &
Forked=$!
wait $Forked
lines "$Folder/forked" 2
Child=$(sed -n 's/^child //p' "$Folder/forked")
# The next process takes the number of the one that ended.
echo $((Forked - 1)) 2>/dev/null >/proc/sys/kernel/ns_last_pid || exit 77
"$Window" Other >"$Folder/other" &
Other=$!
if [ "$Other" != "$Forked" ]; then
  echo "the number was not taken again: $Forked, then $Other"
  exit 77
fi
"$Window" Honest >"$Folder/honest" &
Honest=$!
lines "$Folder/other" 1
lines "$Folder/honest" 1

"$Starter" /force /term /logmode:1 Daily
echo "exit $?"
kill -0 "$Child" 2>/dev/null && echo "forked child runs"
kill -0 "$Other" 2>/dev/null && echo "other runs"
kill -0 "$Honest" 2>/dev/null && echo "honest runs"
grep -c "close requested" "$Folder/forked" "$Folder/other" | sed 's/^.*\///'
exit 0
