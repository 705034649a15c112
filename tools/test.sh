#!/usr/bin/env bash
# Installs what is missing, checks that includes keep to the layers, builds
# the suite, the sanitizer build and the fuzz targets, fuzzes briefly, and
# runs every test with ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh
keldra_install_packages
python3 tools/check_layers.py
echo "Layering check: includes keep to the layers"
keldra_build default
keldra_build asan
keldra_build fuzz

fuzz_seconds=${KELDRA_FUZZ_SECONDS:-60}
for target in build/fuzz/tests/fuzz/*Fuzz; do
  corpus=$(mktemp -d)
  cp tests/fuzz/corpus/"$(basename "$target")"/* "$corpus"/ 2>/dev/null || true
  if ! "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" >"build/fuzz/$(basename "$target").log" 2>&1; then
    tail -n 60 "build/fuzz/$(basename "$target").log"
    echo "Fuzz target $(basename "$target") failed"
    exit 1
  fi
  rm -rf "$corpus"
  echo "Fuzzed $(basename "$target") for ${fuzz_seconds} s: no crash"
done

ctest --preset asan
ctest --preset default
