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
# the floor (farm-bench, runs paired) and their ratio. Figures only; the
# page cache is warm (the boards were just written).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kfaconv=${1:-$top/build/bin/kfaconv}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000)
[ -x "$kfaconv" ] || { echo "no kfaconv at $kfaconv (build it first)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kolva-checkbench-XXXXXX")
trap 'rm -rf "$work"' EXIT

median() {  # the median wall seconds of A and B and the paired ratio, from farm-bench's report
  awk '/^A wall s/ { a = $5 } /^B wall s/ { b = $5 } /^A\/B wall/ { r = $4 }
       END { printf "%s s | floor %s s | ratio %s", a, b, r }'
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
      floor="sh -c 'cat $suite/VUDEDOR.CTL >/dev/null; ls -f $suite >/dev/null; ls -f $dst >/dev/null'"
    else
      floor="sh -c 'cat $dst/*.DST >/dev/null; ls -f $dst >/dev/null; ls -f $dst >/dev/null'"
    fi
    report=$(farm-bench -n 5 --timeout 600 --vs "$floor" -- "$kfaconv" /CHECK 2>&1)
    printf '%7d echoes, %s layout: /CHECK %s\n' "$n" "$layout" "$(echo "$report" | median)"
    [ -n "${VERBOSE:-}" ] && echo "$report"
  done
done
