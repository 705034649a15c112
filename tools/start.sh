#!/usr/bin/env bash
# Installs what is missing, builds the suite and starts KeldraRestore. Without
# a display it says what it built and how to start the program on one.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
keldra_install_packages
keldra_build default
program=build/default/bin/KeldraRestore
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi
echo "Built:"
find build/default/bin -maxdepth 1 -type f -executable -printf '  bin/%P\n' | sort
echo
echo "No display: KeldraRestore is a window program. On a desktop session run"
echo "  ./tools/start.sh"
echo "or start $program yourself; on this machine it runs under a virtual display with"
echo "  xvfb-run -a $program"
