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

# fuzz_all SECONDS: every fuzz target with its seeds for SECONDS of one
# processor. They run all at once, for longer where there are more targets
# than processors (5 targets on 2 share them for 2.5 times SECONDS), so that
# no processor waits for the last of them.
fuzz_all() {
  local seconds=$1 targets=(build/asan/tests/fuzz/*Fuzz) target name wall failed=0
  wall=$(((seconds * ${#targets[@]} + cpus - 1) / cpus))
  [ "$wall" -ge "$seconds" ] || wall=$seconds
  mkdir -p build/asan/fuzz
  for target in "${targets[@]}"; do
    fuzz_one "$target" "$wall" &
  done
  wait
  for target in "${targets[@]}"; do
    name=$(basename "$target")
    if [ "$(cat "build/asan/fuzz/$name.status")" = 0 ]; then
      echo "Fuzzed $name for $seconds s of a processor ($wall s in all): no crash"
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
step fuzzing fuzz_all "${KELDRA_FUZZ_SECONDS:-30}"
# The tests wait on child processes and timers much of the time, so twice as
# many run at once as there are processors.
step "sanitizer tests" ctest --preset asan -j $((cpus * 2))
step "tests" ctest --preset default -j $((cpus * 2))
