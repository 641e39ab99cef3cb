#!/usr/bin/env bash
# Times a kfaconv /TO_NEW with nothing to convert on a board in the new
# layout whose suite directory holds ECHOES message files (a generated board,
# gen_converter_board.py, converted once), beside a floor of plain system
# calls (floor.c noop): a stat of each file such a run looks at in the suite
# directory (KOLVA.INI, KOLVA.LCK, KFACONV.JNL, KFAIMP.JNL, VUDEDOR.CTL) and
# a listing of the DST directory, which is empty.
#   bench/noop_bench.sh [KFACONV] [ECHOES...]      (default: build/bin/kfaconv 100000)
#   RUNS=5 (the best of them), TMPDIR=/dev/shm (the boards on tmpfs)
# Prints one line per size: the best wall and CPU seconds and the peak
# memory of /TO_NEW and of the floor, and the getdents64 calls of one run
# (strace -c, when strace is there). Run it on one CPU (taskset -c N).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kfaconv=${1:-$top/build/bin/kfaconv}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000)
[ -x "$kfaconv" ] || { echo "no kfaconv at $kfaconv (build it first)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kolva-noopbench-XXXXXX")
trap 'rm -rf "$work"' EXIT
floor=$work/floor
cc -O2 -Wall -Wextra -o "$floor" "$top/bench/floor.c"
runs=${RUNS:-5}

getdents() {  # command...: the getdents64 calls of one run
  if ! command -v strace >/dev/null; then echo "-"; return; fi
  strace -f -c -o "$work/strace" "$@" >/dev/null 2>&1 || true
  awk '$NF == "getdents64" { print $4 } END { }' "$work/strace" | head -n 1 | grep . || echo 0
}

for n in "${sizes[@]}"; do
  board="$work/board-$n"
  python3 "$top/bench/gen_converter_board.py" "$board" "$n" 1 >/dev/null
  # shellcheck disable=SC2046
  export $(python3 "$top/bench/gen_converter_board.py" --env "$board")
  "$kfaconv" >/dev/null         # the first start's question and import
  "$kfaconv" /TO_NEW >/dev/null  # every echo into the new layout
  read -r kw kc km <<<"$(python3 "$top/bench/best.py" "$runs" "$kfaconv" /TO_NEW)"
  read -r fw fc fm <<<"$(python3 "$top/bench/best.py" "$runs" "$floor" noop "$board")"
  printf '%7d message files, /TO_NEW with nothing to convert: %ss cpu %ss %d KB, %s getdents64 | floor %ss cpu %ss %d KB, %s getdents64\n' \
    "$n" "$kw" "$kc" "$km" "$(getdents "$kfaconv" /TO_NEW)" "$fw" "$fc" "$fm" "$(getdents "$floor" noop "$board")"
done
