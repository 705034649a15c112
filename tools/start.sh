#!/usr/bin/env bash
# Installs what is missing, builds the suite and lists what it built.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
keldra_install_packages
keldra_build default
echo "Built:"
find build/default -maxdepth 2 -name 'libkeldra_*.a' -printf '  %P\n' | sort
if [ -d build/default/bin ]; then
  find build/default/bin -maxdepth 1 -type f -executable -printf '  bin/%P\n' | sort
fi
