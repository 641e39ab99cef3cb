#!/usr/bin/env bash
# Times kfaconv /CHECK on generated boards (gen_converter_board.py: per echo a
# DST file with FD and UD lines and a .MSG file, a .BAT for every tenth), in
# the old layout and, after a /TO_NEW, in the new one, beside a floor of plain
# system calls doing the reading the check cannot avoid:
#   old layout floor: cat every DST file and list the DST directory twice;
#   new layout floor: cat the control file and list both directories.
# The check also resolves each FD= and UD= directory (the generated boards
# name them on drive C:, where they do not exist, so every echo gives two
# findings and all of them are printed).
#   bench/check_bench.sh [KFACONV] [ECHOES...]     (default: build/bin/kfaconv 10000)
# Prints one line per size and layout: the median seconds of /CHECK and of
# the floor over RUNS (default 5) runs taken in pairs, floor then /CHECK, and
# the median of the pairs' ratios. Figures only; the page cache is warm (the
# boards were just written).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kfaconv=${1:-$top/build/bin/kfaconv}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000)
[ -x "$kfaconv" ] || { echo "no kfaconv at $kfaconv (build it first)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kolva-checkbench-XXXXXX")
trap 'rm -rf "$work"' EXIT

runs=${RUNS:-5}

seconds() {  # command...: its wall time in seconds, its output dropped
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo "scale=4; ($t1 - $t0) / 1000000000" | bc -l
}

paired() {  # floor-command check-command...: medians of both and of their ratio
  local floor=$1 a b i
  shift
  local checks=() floors=() ratios=()
  for ((i = 0; i < runs; i++)); do
    b=$(seconds sh -c "$floor")
    a=$(seconds "$@")
    checks+=("$a") floors+=("$b") ratios+=("$(echo "scale=4; $a / $b" | bc -l)")
  done
  med() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  printf '%s s | floor %s s | ratio %s' "$(med "${checks[@]}")" "$(med "${floors[@]}")" "$(med "${ratios[@]}")"
}

for n in "${sizes[@]}"; do
  board="$work/board-$n"
  python3 "$top/bench/gen_converter_board.py" "$board" "$n" 1 >/dev/null
  # shellcheck disable=SC2046
  export $(python3 "$top/bench/gen_converter_board.py" --env "$board")
  dst="$board/d/MAILIN/FILEIN/VUDEDOR"
  suite="$board/c/BBS/KOLVA"
  "$kfaconv" >/dev/null  # the first start's question and import, outside the figures
  for layout in old new; do
    if [ "$layout" = new ]; then
      "$kfaconv" /TO_NEW >/dev/null
      floor="cat $suite/VUDEDOR.CTL >/dev/null; ls -f $suite >/dev/null; ls -f $dst >/dev/null"
    else
      floor="cat $dst/*.DST >/dev/null; ls -f $dst >/dev/null; ls -f $dst >/dev/null"
    fi
    printf '%7d echoes, %s layout: /CHECK %s\n' "$n" "$layout" "$(paired "$floor" "$kfaconv" /CHECK)"
  done
done
