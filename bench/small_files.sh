#!/usr/bin/env bash
# Times the small-file rows as a user meets them, each through the
# program's own runner, against the public tools, in interleaved pairs:
#   restore   whole-folder restore of .gz files (RestoreBench --restore)
#             against gzip -d -k -f -r over hard links of the same files
#   restoreover  the same over the tree a first restore made, its files
#             older than the backup's, so that each is replaced; gzip -f
#             replaces them too
#   zip       the zip page's restore of an archive (RestoreZipBench
#             --restore) against bsdtar -x, into a new folder and over the
#             tree a first extraction left
#   device    KeldraDevice -f -c TASK (a folder device, plain copies, as a
#             scheduled task runs it) against cp -r and sync
#   floor     the restore's system calls alone (WriteFloorBench, one thread a
#             core; FLOOR=unnamed, named or direct) against the restore's tool
#   floorcopy the same calls over the plain files against the device's tool
# Sets: 2,000 files of 2 KB (made here), the small/ tree of
# make_real_corpus.sh, and its files/ tree (mixed real files); for the
# device and restore rows also "empty", an empty storage or backup folder:
# what a start costs.
#
#   bench/small_files.sh BUILD CORPUS WORK [ROWS...]
#     BUILD   a build folder (its bench/ and bin/ folders are used)
#     CORPUS  the folder bench/make_real_corpus.sh made
#     WORK    a folder on disk (not a tmpfs) for the sets and the copies
#     ROWS    restore restoreover zip zipover device floor floorcopy (default:
#             the first five)
#   RUNS=7 (pairs), CORES=6,7 (taskset; default: every core)
#   SETS="2k small mixed" (the default), or a part of them, or "empty"
#   BASE=another build folder: the peer of every row is that build's own
#   program instead of the tool (before and after a change)
#
# Each run goes into a new folder after an untimed sync; a pair runs its two
# sides in alternating order; a row prints the medians, their ratio, the
# lowest and highest ratio of a pair, and the load before and after. A run
# is timed by the shell's own clock and the script is pinned as a whole, so
# that no process of the harness (date, taskset) falls inside a timed run:
# each would add the same few milliseconds to both sides.
set -euo pipefail
if [ -n "${CORES:-}" ] && [ "${SMALL_FILES_PINNED:-}" != "$CORES" ]; then
  exec env SMALL_FILES_PINNED="$CORES" taskset -c "$CORES" "$0" "$@"
fi
build=$(realpath "$1")
corpus=$(realpath "$2")
work=$(realpath -m "$3")
shift 3
rows=${*:-restore restoreover zip zipover device}
sets=${SETS:-2k small mixed}
runs=${RUNS:-7}
threads=$(nproc)
# The programs run without a window system, as a scheduled task does.
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$work"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# pair NAME PREP_A RUN_A PREP_B RUN_B: the PREP steps (untimed) make the
# run's folder, the RUN steps are timed; each is one shell text that sees
# $out (a new folder name for the run).
pair() {
  local name=$1 prep_a=$2 run_a=$3 prep_b=$4 run_b=$5 i t0 t1 a b ratios="" as="" bs=""
  local load0 n=0
  load0=$(cut -d' ' -f1 /proc/loadavg)
  for ((i = 0; i < runs; i++)); do
    for side in $((i % 2)) $((1 - i % 2)); do
      out=$work/run-$n
      n=$((n + 1))
      rm -rf "$out" "$out.log"
      if [ "$side" = 0 ]; then eval "$prep_a"; else eval "$prep_b"; fi
      sync
      # Microseconds, read without starting a process.
      t0=${EPOCHREALTIME/[.,]/}
      if [ "$side" = 0 ]; then eval "$run_a"; else eval "$run_b"; fi
      t1=${EPOCHREALTIME/[.,]/}
      if [ "$side" = 0 ]; then a=$((t1 - t0)); else b=$((t1 - t0)); fi
      rm -rf "$out" "$out.log"
    done
    as+="$a"$'\n'
    bs+="$b"$'\n'
    ratios+=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')$'\n'
  done
  local ma mb lo hi
  ma=$(printf '%s' "$as" | median)
  mb=$(printf '%s' "$bs" | median)
  lo=$(printf '%s' "$ratios" | sort -g | head -n 1)
  hi=$(printf '%s' "$ratios" | sort -g | tail -n 1)
  printf '%-28s ours %8.3f s  peer %8.3f s  ratio %5.2f  (pairs %s-%s)  load %s-%s  cores %s\n' "$name" \
    "$(awk -v x="$ma" 'BEGIN { print x / 1e6 }')" "$(awk -v x="$mb" 'BEGIN { print x / 1e6 }')" \
    "$(awk -v a="$ma" -v b="$mb" 'BEGIN { print a / b }')" "$lo" "$hi" "$load0" \
    "$(cut -d' ' -f1 /proc/loadavg)" "${CORES:-all}"
}

# The sets, made once.
plain2k=$work/plain2k
if [ ! -d "$plain2k" ]; then
  python3 - "$plain2k" <<'EOF'
import os, sys
root = sys.argv[1]
line = b"A restore brings files back from their containers, small ones too.\n"
for i in range(2000):
    folder = os.path.join(root, "d%02d" % (i // 100))
    os.makedirs(folder, exist_ok=True)
    data = (b"%06d " % i + line) * 40
    with open(os.path.join(folder, "s%04d.txt" % i), "wb") as f:
        f.write(data[:2000])
EOF
fi
mkdir -p "$work/plainempty" "$work/gz-empty"
declare -A plain=([2k]=$plain2k [small]=$corpus/small [mixed]=$corpus/files [empty]=$work/plainempty)
# The backups and archives, for the rows that read them (the device rows read
# the plain sets alone, so that two builds without benchmarks compare there).
for set in $sets; do
  [ "$set" = empty ] && continue
  [ -n "$(echo " $rows " | tr ' ' '\n' | grep -vx -e '' -e device)" ] || continue
  [ -d "$work/gz-$set" ] || "$build/bench/RestoreBench" --pack "${plain[$set]}" "$work/gz-$set"
  [ -f "$work/$set.zip" ] || (cd "${plain[$set]}" && zip -r -q "$work/$set.zip" .)
done

for row in $rows; do
  for set in $sets; do
    case $row in device | restore | floor | floorcopy) ;; *) [ "$set" = empty ] && continue ;; esac
    case $row in
    restore)
      if [ -n "${BASE:-}" ]; then
        pair "restore $set" ":" "$build/bench/RestoreBench --restore $work/gz-$set \$out >/dev/null" \
          ":" "$BASE/bench/RestoreBench --restore $work/gz-$set \$out >/dev/null"
        continue
      fi
      pair "restore $set" ":" "$build/bench/RestoreBench --restore $work/gz-$set \$out >/dev/null" \
        "cp -al $work/gz-$set \$out" "gzip -d -k -f -r \$out"
      ;;
    floor)
      pair "floor ${FLOOR:-unnamed} $set" ":" \
        "$build/bench/WriteFloorBench ${FLOOR:-unnamed} $threads $work/gz-$set \$out >/dev/null" \
        "cp -al $work/gz-$set \$out" "gzip -d -k -f -r \$out"
      ;;
    floorcopy)
      pair "floorcopy ${FLOOR:-unnamed} $set" ":" \
        "$build/bench/WriteFloorBench ${FLOOR:-unnamed} $threads ${plain[$set]} \$out >/dev/null; sync" \
        ":" "cp -r ${plain[$set]} \$out; sync"
      ;;
    restoreover)
      tree=$work/restored-$set
      if [ ! -d "$tree" ]; then
        "$build/bench/RestoreBench" --restore "$work/gz-$set" "$tree" >/dev/null
        rm -f "$tree.log"
        find "$tree" -type f -exec touch -d 2001-01-01 {} +
      fi
      if [ -n "${BASE:-}" ]; then
        pair "restore $set, over a tree" "cp -a $tree \$out" \
          "$build/bench/RestoreBench --restore $work/gz-$set \$out >/dev/null" \
          "cp -a $tree \$out" "$BASE/bench/RestoreBench --restore $work/gz-$set \$out >/dev/null"
        continue
      fi
      pair "restore $set, over a tree" "cp -a $tree \$out" \
        "$build/bench/RestoreBench --restore $work/gz-$set \$out >/dev/null" \
        "cp -a $tree \$out; cp -al $work/gz-$set/. \$out/" "gzip -d -k -f -r \$out"
      ;;
    zip)
      if [ -n "${BASE:-}" ]; then
        pair "zip $set, new folder" ":" "$build/bench/RestoreZipBench --restore $work/$set.zip \$out >/dev/null" \
          ":" "$BASE/bench/RestoreZipBench --restore $work/$set.zip \$out >/dev/null"
        continue
      fi
      pair "zip $set, new folder" ":" "$build/bench/RestoreZipBench --restore $work/$set.zip \$out >/dev/null" \
        "mkdir \$out" "bsdtar -x -f $work/$set.zip -C \$out"
      ;;
    zipover)
      pair "zip $set, over a tree" "cp -a $work/tree-$set \$out 2>/dev/null || { mkdir -p \$out; bsdtar -x -f $work/$set.zip -C \$out; }" \
        "$build/bench/RestoreZipBench --restore $work/$set.zip \$out >/dev/null" \
        "mkdir -p \$out; bsdtar -x -f $work/$set.zip -C \$out" "bsdtar -x -f $work/$set.zip -C \$out"
      ;;
    device)
      # The device: one folder holding one storage, "Internal", the set.
      dev=$work/device-$set
      if [ ! -d "$dev" ]; then
        mkdir -p "$dev"
        cp -a "${plain[$set]}" "$dev/Internal"
      fi
      home=$work/home-$set
      mkdir -p "$home/config"
      task="printf '[Config]\nDeviceName=device-$set\nDestination=%s\nCompress=0\nOverwrite=1\nNoCompTypes=#\nDirCount=1\n[Directories]\nDir00=Internal\n' \$out >$work/task.dbj"
      # Its environment set by the shell: no env process inside the timed run.
      device="HOME=$home XDG_CONFIG_HOME=$home/config KELDRA_DEVICE_DIRS=$dev"
      if [ -n "${BASE:-}" ]; then
        pair "device $set" "$task" "$device $build/bin/KeldraDevice -f -c $work/task.dbj >/dev/null 2>&1; sync" \
          "$task" "$device $BASE/bin/KeldraDevice -f -c $work/task.dbj >/dev/null 2>&1; sync"
        continue
      fi
      pair "device $set" "$task" "$device $build/bin/KeldraDevice -f -c $work/task.dbj >/dev/null 2>&1; sync" \
        ":" "cp -r ${plain[$set]} \$out; sync"
      ;;
    esac
  done
done
