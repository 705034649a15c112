#!/usr/bin/env bash
# Installs what is missing, builds the suite's programs and starts one of
# them: tools/start.sh [PROGRAM [ARGUMENTS...]], KeldraRestore by default
# (also where the first argument is an option or a file, which it then gets).
# A name that is no program built here is refused with the list of those.
# Without a display it says what it built and how to start a program on one.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
keldra_install_packages
keldra_build default programs
name=KeldraRestore
if [ $# -gt 0 ] && [ -x "build/default/bin/$1" ] && [[ $1 != */* ]]; then
  name=$1
  shift
elif [ $# -gt 0 ] && [[ $1 != [-/]* ]] && [ ! -e "$1" ]; then
  echo "$1 is not a program of the suite. The programs:" >&2
  find build/default/bin -maxdepth 1 -type f -executable -printf '  %P\n' | sort >&2
  exit 2
fi
program=build/default/bin/$name
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi
echo "Built:"
find build/default/bin -maxdepth 1 -type f -executable -printf '  bin/%P\n' | sort
echo
echo "No display: $name is a window program. On a desktop session run"
echo "  ./tools/start.sh $name"
echo "or start $program yourself; on this machine it runs under a virtual display with"
echo "  xvfb-run -a $program"
