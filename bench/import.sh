#!/usr/bin/env bash
# Times kfaconv /IMPORT=FILE /APPLY of a network's list of N echoes into a
# board in the old layout (no DST file yet: every echo is new) against the
# floor of the same file work on plain system calls (bench/floor.c import:
# each "Area" line read once and written as a new DST file, MT= and DE=
# as kfaconv writes them without a template), each on its own copy of the
# board:
#   floor:  open/write/close per file, one syncfs at the end;
#   fl-ns:  the same without the sync;
#   whole:  each file written unnamed and linked in once complete (as
#           kfaconv makes every new file), with the sync.
# kfaconv's run also reads the list and the board's DST names, writes its
# journal (synced) and records the change in BACKUP.LST.
#   bench/import.sh [KFACONV] [ECHOES...]     (default: build/bin/kfaconv 1000 10000 100000)
#   REPS=3 bench/import.sh ...                 (best of REPS runs per size)
#   TMPDIR=/dev/shm bench/import.sh ...        (the boards on tmpfs)
# Prints one line per size: seconds (best of REPS), kfaconv's ratio to each
# baseline, and its growth against the previous size.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kfaconv=${1:-$top/build/bin/kfaconv}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000)
reps=${REPS:-1}
[ -x "$kfaconv" ] || { echo "no kfaconv at $kfaconv (build it first)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kolva-importbench-XXXXXX")
trap 'rm -rf "$work"' EXIT
floor=$work/floor
cc -O2 -Wall -Wextra -o "$floor" "$top/bench/floor.c"

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }
min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

run_kfaconv() {  # environment switch...
  (
    path=$PATH
    for v in $(compgen -e); do unset "$v" 2>/dev/null || true; done
    export PATH="$path" HOME="$work" $1
    shift
    exec "$kfaconv" "$@"
  ) >/dev/null
}

make_board() {  # board echoes: an old-layout board without echoes, and the list
  python3 "$top/bench/gen_converter_board.py" "$1" 0 0 >/dev/null
  mkdir -p "$1/c/NETS"
  python3 - "$1/c/NETS/FILEBONE.NA" "$2" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    f.write(b"% File Echo   Description\r\n")
    for i in range(int(sys.argv[2])):
        desc = "Files of echo number %d" % i + (" and some more words" * (i % 3))
        f.write(b"Area E%07d  0  !  %s\r\n" % (i, desc.encode()))
PY
}

copy_board() {  # from to: a copy whose drive links point into the copy
  rm -rf "$2"
  cp -a "$1" "$2"
  ln -sfn "$2/c" "$2/dosdevices/c:"
  ln -sfn "$2/d" "$2/dosdevices/d:"
  sync
}

timed() {  # variable command...: keeps the best time of the command in the variable
  local var=$1 t0 t1
  shift
  t0=$(now); "$@"; t1=$(now)
  printf -v "$var" '%s' "$(min "${!var}" "$(elapsed "$t0" "$t1")")"
}

printf '%8s  %8s %8s %8s %8s   %6s %6s %6s  %s\n' echoes kfaconv floor fl-ns whole /floor /fl-ns /whole growth
prev="" prev_n=""
for n in "${sizes[@]}"; do
  ours="" fl="" ns="" wh=""
  for ((rep = 0; rep < reps; rep++)); do
    src=$work/src-$n run=$work/run-$n
    make_board "$src" "$n"
    env_words=$(python3 "$top/bench/gen_converter_board.py" --env "$run")
    copy_board "$src" "$run"; timed fl "$floor" import "$run"
    copy_board "$src" "$run"; timed ns "$floor" import "$run" nosync
    copy_board "$src" "$run"; timed wh "$floor" import "$run" whole
    copy_board "$src" "$run"
    run_kfaconv "$env_words" /CHECK || true  # first start: settles KOLVA.INI
    sync
    timed ours run_kfaconv "$env_words" "/IMPORT=C:\\NETS\\FILEBONE.NA" /APPLY
    [ "$(find "$run/d/MAILIN/FILEIN/VUDEDOR" -name '*.DST' | wc -l)" -eq "$n" ] || { echo "kfaconv made the wrong number of files" >&2; exit 1; }
    rm -rf "$src" "$run"
  done
  growth=""
  [ -n "$prev" ] && growth="x$(ratio "$n" "$prev_n") echoes: x$(ratio "$ours" "$prev")"
  printf '%8s  %8.3f %8.3f %8.3f %8.3f   %6s %6s %6s  %s\n' "$n" "$ours" "$fl" "$ns" "$wh" \
    "$(ratio "$ours" "$fl")" "$(ratio "$ours" "$ns")" "$(ratio "$ours" "$wh")" "$growth"
  prev=$ours prev_n=$n
done
