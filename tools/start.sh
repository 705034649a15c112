#!/usr/bin/env bash
# Installs what is missing, builds the suite and lists what it built.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
keldra_install_packages
keldra_build default
echo "Built:"
find build/default -maxdepth 2 -name 'libkeldra_*.a' -printf '  %P\n' | sort
