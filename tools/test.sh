#!/usr/bin/env bash
# Installs what is missing, checks that includes keep to the layers, builds
# the suite and the sanitizer build (which also holds the fuzz targets),
# fuzzes briefly, and runs every test with ctest. Each step says how long it
# took.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/setup.sh

cpus=$(nproc)
started=$SECONDS
# step NAME COMMAND...: runs a step and prints its wall time.
step() {
  local name=$1 begin=$SECONDS
  shift
  "$@"
  echo "[$name: $((SECONDS - begin)) s, $((SECONDS - started)) s in all]"
}

# fuzz_all SECONDS: every fuzz target for SECONDS with its seeds, as many at
# once as there are processors; each libFuzzer run uses one.
fuzz_all() {
  local seconds=$1 target name failed=0
  mkdir -p build/asan/fuzz
  for target in build/asan/tests/fuzz/*Fuzz; do
    while [ "$(jobs -rp | wc -l)" -ge "$cpus" ]; do wait -n || true; done
    fuzz_one "$target" "$seconds" &
  done
  wait
  for target in build/asan/tests/fuzz/*Fuzz; do
    name=$(basename "$target")
    if [ "$(cat "build/asan/fuzz/$name.status")" = 0 ]; then
      echo "Fuzzed $name for $seconds s: no crash"
    else
      tail -n 60 "build/asan/fuzz/$name.log"
      echo "Fuzz target $name failed"
      failed=1
    fi
  done
  return $failed
}

# fuzz_one TARGET SECONDS: one fuzz run; its exit status goes to
# build/asan/fuzz/<target>.status, its output to build/asan/fuzz/<target>.log.
fuzz_one() {
  local target=$1 seconds=$2 name corpus status=0
  name=$(basename "$target")
  corpus=$(mktemp -d)
  cp tests/fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
  "$target" -max_total_time="$seconds" -print_final_stats=0 "$corpus" >"build/asan/fuzz/$name.log" 2>&1 || status=$?
  rm -rf "$corpus"
  echo "$status" >"build/asan/fuzz/$name.status"
}

echo "Free disk space here: $(df -h --output=avail . | tail -n 1 | tr -d ' ')"
step packages keldra_install_packages
step layers python3 tools/check_layers.py
echo "Layering check: includes keep to the layers"
step "default build" keldra_build default
step "sanitizer build" keldra_build asan
step fuzzing fuzz_all "${KELDRA_FUZZ_SECONDS:-60}"
# The tests wait on child processes and timers much of the time, so twice as
# many run at once as there are processors.
step "sanitizer tests" ctest --preset asan -j $((cpus * 2))
step "tests" ctest --preset default -j $((cpus * 2))
