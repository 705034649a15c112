#!/usr/bin/env bash
# Makes a corpus of real files for the timing programs, in the folder given
# (default $TMPDIR/keldra-corpus):
#   files/   about 2,000 files copied from /usr: text (documentation, headers,
#            scripts) and binaries (programs, libraries), 1 KB to 4 MB each
#   real.zip those files, by Info-ZIP zip -r (deflate level 6)
#   real.tar text and binaries from /usr of about 200 MB, for the stream tools
#   small/   about 2,000 files below 64 KB from /usr/share and Python's library,
#            in their folders as there (some 500 folders): per-file costs
# The choice is stable on one machine (sorted names), so reruns compare.
set -euo pipefail
out=${1:-${TMPDIR:-/tmp}/keldra-corpus}
count=${KELDRA_CORPUS_FILES:-2000}
mkdir -p "$out"
cd "$out"
rm -rf files real.zip real.tar small

pick() { # root, pattern-find-args..., count: regular files of 1 KB to 4 MB, sorted
  local root=$1 n=$2
  shift 2
  find "$root" -xdev -type f -size +1k -size -4096k "$@" -readable 2>/dev/null | LC_ALL=C sort | sed -n "1,${n}p"
}

{
  pick /usr/share/doc $((count / 4))
  pick /usr/include $((count / 4)) -name '*.h'
  pick /usr/bin $((count / 4))
  pick /usr/lib/x86_64-linux-gnu $((count / 4)) -name '*.so*'
} | awk '!seen[$0]++' >list.txt

copy_tree() { # list, folder: the files of the list below the folder, in their folders as there
  mkdir "$2"
  while IFS= read -r f; do
    mkdir -p "$2$(dirname "$f")"
    cp -p "$f" "$2$f"
  done <"$1"
}

# Folders as in /usr, so the archive has a real tree.
copy_tree list.txt files
(cd files && zip -r -q ../real.zip .)

# About 200 MB: half text, half binaries (sizes from find, names sorted).
{
  find /usr/share /usr/include -xdev -type f -readable \( -name '*.h' -o -name '*.txt' -o -name '*.html' -o -name '*.py' \) -printf '%s %p\n' 2>/dev/null | LC_ALL=C sort -k2 | sed -n 1,20000p
  find /usr/lib/x86_64-linux-gnu /usr/bin -xdev -type f -readable -size +16k -printf '%s %p\n' 2>/dev/null | LC_ALL=C sort -k2 | sed -n 1,3000p
} | awk -v limit=$((200 * 1024 * 1024)) '{ s = $1; sub(/^[0-9]+ /, ""); if (total + s > limit) next; total += s; print }' >tarlist.txt
tar -cf real.tar -T tarlist.txt 2>/dev/null || true

# Small files: every n-th of /usr/share (sorted), the first of Python's library.
{
  n=$(find /usr/share -xdev -type f -size -64k -readable 2>/dev/null | wc -l)
  find /usr/share -xdev -type f -size -64k -readable 2>/dev/null | LC_ALL=C sort |
    awk -v s=$((n / (count / 2) > 0 ? n / (count / 2) : 1)) 'NR % s == 0' | sed -n "1,$((count / 2))p"
  py=$(ls -d /usr/lib/python3.* 2>/dev/null | LC_ALL=C sort | tail -n 1)
  [ -n "$py" ] && find "$py" -xdev -type f -size -64k -readable 2>/dev/null | LC_ALL=C sort | sed -n "1,$((count / 2))p"
} | awk '!seen[$0]++' >smalllist.txt
copy_tree smalllist.txt small

echo "corpus in $out: $(wc -l <list.txt) files, zip $(du -m real.zip | cut -f1) MB, tar $(du -m real.tar | cut -f1) MB, small/ $(wc -l <smalllist.txt) files"
